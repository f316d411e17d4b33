#!/usr/bin/env bash
# The package check: builds the Debian package of the release build, unpacks
# it into a scratch root, compiles the sample C++ host against the unpacked
# headers and libraries only (pkg-config, no path into the build tree), runs it
# after regsvr32 from the unpacked tree, and runs the Python examples against
# the unpacked stand-ins.
#   DEMO_ADDRESS  loopback address for the stand-ins (default 127.42.0.7)
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/release
addr=${DEMO_ADDRESS:-127.42.0.7}

work=$(mktemp -d)
peer=
cleanup() {
  [ -n "$peer" ] && kill "$peer" 2>/dev/null && wait "$peer" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

echo "--- cpack"
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls -t "$build"/zav-components_*.deb | head -n 1)
echo "$(basename "$deb"): $(dpkg-deb -f "$deb" Version), $(du -k "$deb" | cut -f1) KiB"
root=$work/root
dpkg -x "$deb" "$root"
usr=$root/usr

echo "--- the sample host against the unpacked tree"
export PKG_CONFIG_PATH=$usr/lib/pkgconfig PKG_CONFIG_LIBDIR=$usr/lib/pkgconfig
flags=$(pkg-config --cflags --libs vonaril)
case "$flags" in *"$PWD/$build"*|*"$PWD/platform"*) echo "pkg-config points into the tree: $flags"; exit 1 ;; esac
g++ -o "$work/vonaril_host" examples/vonaril_host.cc $flags
mkdir -p "$work/exe" "$work/tmp" "$work/certs"
export ZAV_EXE_DIR=$work/exe ZAV_TEMP_DIR=$work/tmp ZAV_CLASS_REGISTRY=$work/classes.reg
"$usr/bin/regsvr32" /s "$usr/lib/Vonaril.dll"
(cd "$work" && ./vonaril_host)

echo "--- the Python example against the unpacked gateway stand-in"
printf 'partner P100 partner-pw 0001\naccount alice01 1 alice-pw1\nphone alice01 11 07011110001 "본사"\n' \
  >"$work/gateway.script"
"$usr/libexec/zav-peers/zav-gwpeer" --script "$work/gateway.script" --cert-dir "$work/certs" \
  "$addr" </dev/null >"$work/peer.log" 2>&1 &
peer=$!
for _ in $(seq 100); do
  grep -q 'certificate authority' "$work/peer.log" 2>/dev/null && break
  kill -0 "$peer" 2>/dev/null || { cat "$work/peer.log"; exit 1; }
  sleep 0.1
done
printf '[SERVICE]\r\nServiceHost=%s\r\nFallbackGateway=%s\r\nClientLoginCAFile=%s\r\n' \
  "$addr" "$addr" "$work/certs/ca.pem" >"$work/exe/Vonaril.ini"
PYTHONPATH=$usr/lib/python3/dist-packages python3 "$usr/share/doc/zav/examples/vonaril_session.py" \
  P100 partner-pw alice01 alice-pw1

echo "--- the Adrona example against the unpacked address engine stand-in"
"$usr/libexec/zav-peers/zav-addrpeer" --candidate "서울특별시 강남구 테헤란로 152" \
  --message "정제 성공" 127.0.0.1 0 </dev/null >"$work/addr.log" 2>&1 &
addrpeer=$!
for _ in $(seq 100); do
  grep -q 'address engine on' "$work/addr.log" 2>/dev/null && break
  sleep 0.1
done
engine=$(sed -n 's/.*address engine on \([0-9.]*\):\([0-9]*\).*/\1 \2/p' "$work/addr.log" | head -n 1)
(cd "$work" && PYTHONPATH=$usr/lib/python3/dist-packages python3 \
  "$usr/share/doc/zav/examples/adrona_refine.py" $engine "서울 강남구 테헤란로 152")
kill "$addrpeer" 2>/dev/null; wait "$addrpeer" 2>/dev/null || true

echo "--- the Drovel example against the unpacked CAP server stand-in"
"$usr/libexec/zav-peers/zav-cappeer" --address 127.0.0.1 --port 0 --account alice:secret \
  </dev/null >"$work/cap.log" 2>&1 &
cappeer=$!
for _ in $(seq 100); do
  grep -q '^listening' "$work/cap.log" 2>/dev/null && break
  sleep 0.1
done
port=$(awk '/^listening/ {print $3; exit}' "$work/cap.log")
PYTHONPATH=$usr/lib/python3/dist-packages python3 "$usr/share/doc/zav/examples/drovel_call.py" \
  127.0.0.1 "$port" alice secret 01012345678
kill "$cappeer" 2>/dev/null; wait "$cappeer" 2>/dev/null || true
echo "--- the C++ and C host examples, built from the unpacked tree"
g++ -o "$work/vonaril_events" examples/vonaril_events.cc $(pkg-config --cflags --libs vonaril)
(cd "$work" && ./vonaril_events P100 partner-pw alice01 alice-pw1)
cc -std=c11 -o "$work/drovel_call" examples/drovel_call.c $(pkg-config --cflags --libs drovel)
"$usr/libexec/zav-peers/zav-cappeer" --address 127.0.0.1 --port 0 --account alice:secret \
  </dev/null >"$work/cap2.log" 2>&1 &
cappeer=$!
for _ in $(seq 100); do
  grep -q '^listening' "$work/cap2.log" 2>/dev/null && break
  sleep 0.1
done
port=$(awk '/^listening/ {print $3; exit}' "$work/cap2.log")
"$work/drovel_call" 127.0.0.1 "$port" alice secret 01012345678
kill "$cappeer" 2>/dev/null; wait "$cappeer" 2>/dev/null || true
echo "--- package check passed"
