#!/usr/bin/env bash
# The package check: builds the Debian packages of the release build and
#  1. checks that every file `cmake --install` installs is in a package, and
#     runs lintian over every package: any error or warning fails (overrides
#     live in cmake/debian/lintian-overrides/<package>, one reason each);
#  2. installs them with dpkg into a scratch root (its own dpkg database,
#     maintainer scripts run without chroot, DPKG_ROOT set), nothing outside;
#  3. builds the C++ and C examples of libzav-dev with pkg-config alone (the
#     scratch root as the sysroot) and runs them against the installed tree,
#     the C++ one creating the component by ProgID through the system-wide
#     registration the package installed (no regsvr32);
#  4. runs the Python examples from python3-zavcom against the stand-ins of
#     zav-test-peers, with the settings in the XDG folders;
#  5. removes every package and checks that no file and no registration is
#     left behind.
#   DEMO_ADDRESS  loopback address for the stand-ins (default 127.42.0.7)
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/release
addr=${DEMO_ADDRESS:-127.42.0.7}
arch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null && wait "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
# Starts a stand-in in the background, its output in $work/<name>.log; waits
# until the log shows `ready` (a pattern).
start_peer() {
  local name=$1 ready=$2
  shift 2
  "$@" </dev/null >"$work/$name.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 200); do
    grep -q "$ready" "$work/$name.log" 2>/dev/null && return 0
    kill -0 "${pids[-1]}" 2>/dev/null || break
    sleep 0.1
  done
  cat "$work/$name.log"
  echo "$name did not start"
  return 1
}

echo "--- cpack"
rm -f "$build"/*.deb "$build"/*.ddeb
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/*.deb)
ddebs=("$build"/*.ddeb)
for d in "${debs[@]}" "${ddebs[@]}"; do
  echo "$(basename "$d"): $(du -k "$d" | cut -f1) KiB"
done

echo "--- every installed file is in a package"
# A rule outside the sections of cmake/install.cmake would install a file that
# no package carries.
DESTDIR=$work/all cmake --install "$build" --prefix /usr >/dev/null
(cd "$work/all" && find . ! -type d | sed 's|^\./|/|' | sort) >"$work/installed.txt"
for d in "${debs[@]}"; do dpkg-deb --fsys-tarfile "$d" | tar -t; done |
  sed -n 's|^\./|/|p' | grep -v '/$' | sort -u >"$work/packaged.txt"
missing=$(comm -23 "$work/installed.txt" "$work/packaged.txt")
[ -z "$missing" ] || { echo "installed, but in no package:"; echo "$missing"; exit 1; }

echo "--- lintian"
# Overrides from the tree, each with its reason.
for f in cmake/debian/lintian-overrides/*; do
  [ -f "$f" ] || continue
  awk -v f="$f" 'NF && $0 !~ /^#/ && prev !~ /^#/ { print f ": override without a reason: " $0; bad = 1 }
                 { prev = $0 } END { exit bad }' "$f"
done
# Lintian refuses to run as root without this; the packages are only read.
if ! lintian --allow-root --fail-on error,warning "${debs[@]}" "${ddebs[@]}"; then
  echo "lintian reported errors or warnings (see above)"
  exit 1
fi

echo "--- install into a scratch root"
root=$work/root
admin=$root/var/lib/dpkg
mkdir -p "$admin/info" "$admin/updates" "$admin/triggers"
touch "$admin/status" "$admin/available"
dpkg_root() {
  # The system's own packages (libc, Python, Qt) are not in the scratch
  # database, so dependencies on them cannot be satisfied there (dpkg says so
  # for each; the log is shown only when dpkg fails).
  local log=$1
  shift
  dpkg --instdir="$root" --admindir="$admin" --force-script-chrootless --force-depends \
    --log=/dev/null "$@" >"$log" 2>&1 || { cat "$log"; return 1; }
}
dpkg_root "$work/dpkg-install.log" --install "${debs[@]}"
usr=$root/usr
lib=$usr/lib/$arch
for p in $(dpkg-query --admindir="$admin" -W -f '${Package}\n'); do
  dpkg-query --admindir="$admin" -W -f '${db:Status-Abbrev}' "$p" | grep -q '^ii' ||
    { echo "$p is not installed cleanly"; exit 1; }
done
# Our own dependencies must be among the packages built.
built=$(for d in "${debs[@]}"; do dpkg-deb -f "$d" Package; done)
for d in "${debs[@]}"; do
  for dep in $(dpkg-deb -f "$d" Depends | tr ',' '\n' | sed -n 's/^ *\(lib\(zav\|drovel\|adrona\)[^ ]*\|zav-[^ ]*\).*/\1/p'); do
    grep -qx "$dep" <<<"$built" || { echo "$(basename "$d") depends on $dep, which is not built"; exit 1; }
  done
done
ls "$usr"/lib/python3/dist-packages/__pycache__/*.pyc >/dev/null ||
  { echo "python3-zavcom was not byte-compiled"; exit 1; }

echo "--- the C++ and C examples with pkg-config alone"
export PKG_CONFIG_LIBDIR=$lib/pkgconfig PKG_CONFIG_SYSROOT_DIR=$root
unset PKG_CONFIG_PATH
flags=$(pkg-config --cflags --libs vonaril)
echo "vonaril: $flags"
case "$flags" in *"$PWD"*) echo "pkg-config points into the tree"; exit 1 ;; esac
case "$flags" in *-std=*|*rpath*|*/../*) echo "pkg-config gives a standard flag, an RPATH or an unnormalised path"; exit 1 ;; esac
# (pkg-config puts the sysroot in front of the variable as well)
module=$(pkg-config --variable=module vonaril)
[ -f "$module" ] || { echo "vonaril.pc names $module, which is not installed"; exit 1; }
examples=$usr/share/doc/libzav-dev/examples
# A consumer on a newer standard keeps it; an older one is refused plainly.
g++ -std=c++23 -o "$work/vonaril_host" "$examples/vonaril_host.cc" $flags
if g++ -std=c++17 -fsyntax-only "$examples/vonaril_host.cc" $(pkg-config --cflags vonaril) \
  2>"$work/cxx17.log"; then
  echo "the headers accepted C++17"
  exit 1
fi
grep -q 'need C++20' "$work/cxx17.log" || { cat "$work/cxx17.log"; exit 1; }
shopt -s nullglob
for c in "$examples"/*.c; do
  name=$(basename "$c" .c)
  gcc -std=c11 -Wall -Werror -o "$work/$name" "$c" $(pkg-config --cflags --libs drovel adrona)
  echo "built $name"
done
shopt -u nullglob
mkdir -p "$work/exe" "$work/tmp" "$work/certs" "$work/config/zav" "$work/state"
export ZAV_TEMP_DIR=$work/tmp ZAV_CLASS_REGISTRY=$work/config/zav/classes.reg
export XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state
# A system prefix has no RPATH: the loader finds the scratch root's libraries
# only through LD_LIBRARY_PATH.
(cd "$work" && LD_LIBRARY_PATH=$lib ZAV_EXE_DIR=$work/exe ./vonaril_host)
[ ! -e "$ZAV_CLASS_REGISTRY" ] || { echo "creating the object wrote a per-user registration"; exit 1; }

echo "--- the programs: --version and a manual page each"
for prog in "$usr"/bin/*; do
  name=$(basename "$prog")
  "$prog" --version | grep -q "^$name (zav) " || { echo "$name --version"; exit 1; }
  [ -f "$usr/share/man/man1/$name.1.gz" ] || { echo "no manual page for $name"; exit 1; }
done

echo "--- the Python examples from python3-zavcom against the stand-ins"
export PYTHONPATH=$usr/lib/python3/dist-packages
pyexamples=$usr/share/doc/python3-zavcom/examples
peers=$usr/libexec/zav-peers
printf 'partner P100 partner-pw 0001\naccount alice01 1 alice-pw1\nphone alice01 11 07011110001 "본사"\n' \
  >"$work/gateway.script"
start_peer gateway 'certificate authority' \
  "$peers/zav-gwpeer" --script "$work/gateway.script" --cert-dir "$work/certs" "$addr"
# python3 lives in /usr/bin: its settings come from $XDG_CONFIG_HOME/zav.
printf '[SERVICE]\r\nServiceHost=%s\r\nFallbackGateway=%s\r\nClientLoginCAFile=%s\r\n' \
  "$addr" "$addr" "$work/certs/ca.pem" >"$work/config/zav/Vonaril.ini"
python3 "$pyexamples/vonaril_session.py" P100 partner-pw alice01 alice-pw1

start_peer address 'address engine on' "$peers/zav-addrpeer" \
  --candidate "서울특별시 강남구 테헤란로 152" --message "정제 성공" 127.0.0.1 0
engine=$(sed -n 's/.*address engine on \([0-9.]*\):\([0-9]*\).*/\1 \2/p' "$work/address.log" | head -n 1)
(cd "$work" && python3 "$pyexamples/adrona_refine.py" $engine "서울 강남구 테헤란로 152")
# The address client's log goes to the state folder, not the current one.
[ -f "$work/state/zav/Adrona.log" ] || { echo "Adrona.log is not in \$XDG_STATE_HOME/zav"; exit 1; }
[ ! -e "$work/Adrona.log" ] || { echo "Adrona.log was written to the current folder"; exit 1; }

start_peer cap '^listening' "$peers/zav-cappeer" --address 127.0.0.1 --port 0 \
  --account alice:secret
port=$(awk '/^listening/ {print $3; exit}' "$work/cap.log")
python3 "$pyexamples/drovel_call.py" 127.0.0.1 "$port" alice secret 01012345678

echo "--- the C++ and C host examples against the stand-ins"
# vonaril_events: login, the typed sink, rows read in the handler, logout. Its
# settings are beside it (ZAV_EXE_DIR), as for a host in a folder of its own.
g++ -std=c++20 -o "$work/vonaril_events" "$examples/vonaril_events.cc" $flags
cp "$work/config/zav/Vonaril.ini" "$work/exe/Vonaril.ini"
(cd "$work" && LD_LIBRARY_PATH=$lib ZAV_EXE_DIR=$work/exe ./vonaril_events P100 partner-pw alice01 alice-pw1)
[ -x "$work/drovel_call" ] || { echo "drovel_call.c was not installed with the examples"; exit 1; }
LD_LIBRARY_PATH=$lib "$work/drovel_call" 127.0.0.1 "$port" alice secret 01012345678
for p in "${pids[@]}"; do kill "$p" 2>/dev/null && wait "$p" 2>/dev/null || true; done
pids=()

echo "--- removal"
dpkg_root "$work/dpkg-purge.log" --purge $(dpkg-query --admindir="$admin" -W -f '${Package} ')
left=$(find "$root" -mindepth 1 -path "$root/var" -prune -o -print)
[ -z "$left" ] || { echo "left behind after removal:"; echo "$left"; exit 1; }
[ ! -e "$ZAV_CLASS_REGISTRY" ] || { echo "a per-user registration is left"; exit 1; }
echo "--- package check passed"
