#!/usr/bin/env bash
# tests/wine/run_cases.sh [case...]: the Windows build under Wine against the
# Linux stand-ins, case by case.
#
# Each tests/wine/cases/<name>.case (a shell file sourced here) runs one host
# scenario twice, with the Linux build's host program and with the Windows
# build's .exe under Wine, and both outputs (standard output, then the exit
# status) must equal tests/wine/cases/<name>.expected. A case file sets:
#   HOST           the host's name: <HOST>.exe in the Windows build's bin/
#   LINUX_HOST     the Linux program, relative to the Linux build folder
#   case_standin   (function) starts the stand-in with start_standin; called
#                  once per host run, so that both runs meet the same peer
#   case_scenario  (function) the scenario; runs the host with run_host ARGS...
#                  ($HOST_DIR holds the host and the settings it reads)
#   case_normalise (function, optional) a filter over the output, for what
#                  differs by run (ports ...); by default $PORT becomes <port>
# and may use is_windows, winpath PATH (a path as the host spells it) and the
# variables PORT (the stand-in's port, from its start line) and CASE_DIR.
#
# Once per run a fresh Wine prefix is made under the Windows build folder
# (wine-prefix/) and ended at the end. Everything runs in a private network
# namespace with its own loopback. Prints PASS or FAIL per case, with the
# differences; exits 1 on any failure.
#   LINUX_BUILD  the Linux build with the stand-ins (default build/release)
#   WIN_BUILD    the Windows build (default build/windows)
#   KEEP_OUTPUT  when set, the outputs of every run are kept (the folder is
#                printed at the end)
set -uo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
LINUX_BUILD=$(realpath -m "${LINUX_BUILD:-build/release}")
WIN_BUILD=$(realpath -m "${WIN_BUILD:-build/windows}")
export LINUX_BUILD WIN_BUILD

if [ -z "${ZAV_WINE_NETNS:-}" ]; then
  for need in "$LINUX_BUILD/sim" "$WIN_BUILD/bin"; do
    [ -d "$need" ] || { echo "run_cases: $need is missing (build it first)" >&2; exit 1; }
  done
  command -v wine >/dev/null || { echo "run_cases: wine is not installed" >&2; exit 1; }
  exec env ZAV_WINE_NETNS=1 unshare -n bash "$ROOT/tests/wine/run_cases.sh" "$@"
fi
ip link set lo up

export WINEPREFIX=$WIN_BUILD/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
WORK=$(mktemp -d "${TMPDIR:-/tmp}/zav-wine-XXXXXX")
cleanup() {
  stop_standin
  wineserver -k >/dev/null 2>&1
  if [ -n "${KEEP_OUTPUT:-}" ]; then echo "outputs kept in $WORK"; else rm -rf "$WORK"; fi
}
trap cleanup EXIT
rm -rf "$WINEPREFIX"
echo "=== Wine prefix $WINEPREFIX"
if ! wineboot -i >"$WORK/wineboot.log" 2>&1; then
  cat "$WORK/wineboot.log"
  echo "run_cases: wineboot failed" >&2
  exit 1
fi

STANDIN_PID=
PORT=

# start_standin PATTERN PROGRAM ARGS...: starts a stand-in of the Linux build
# (PROGRAM relative to it) and waits until its output has a line matching
# PATTERN; PORT is the last number on that line (empty when it has none).
start_standin() {
  local pattern=$1 program=$2 line=
  shift 2
  "$LINUX_BUILD/$program" "$@" >"$CASE_DIR/standin.out" 2>&1 &
  STANDIN_PID=$!
  for _ in $(seq 600); do  # a hang guard, not a time the case needs
    line=$(grep -m1 -E "$pattern" "$CASE_DIR/standin.out")
    [ -n "$line" ] && break
    kill -0 "$STANDIN_PID" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$line" ]; then
    echo "stand-in $program did not start:" >&2
    cat "$CASE_DIR/standin.out" >&2
    return 1
  fi
  # A line without a number (a path of the temporary folder) leaves PORT
  # empty: that is no failure to start.
  PORT=$(grep -oE '[0-9]+' <<<"$line" | tail -n1) || PORT=
}

stop_standin() {
  if [ -n "${STANDIN_PID:-}" ]; then
    kill "$STANDIN_PID" 2>/dev/null
    wait "$STANDIN_PID" 2>/dev/null
  fi
  STANDIN_PID=
}

is_windows() { [ "$KIND" = windows ]; }

winpath() {
  if is_windows; then winepath -w "$1" 2>/dev/null; else printf '%s\n' "$1"; fi
}

# run_host ARGS...: the host of the case with ARGS, in HOST_DIR, under a hang
# guard.
run_host() {
  if is_windows; then
    (cd "$HOST_DIR" && timeout 300 wine "$HOST_DIR/$HOST.exe" "$@")
  else
    (cd "$HOST_DIR" && ZAV_EXE_DIR="$HOST_DIR" timeout 300 "$LINUX_BUILD/$LINUX_HOST" "$@")
  fi
}

default_normalise() {
  if [ -n "${PORT:-}" ]; then sed "s/\b$PORT\b/<port>/g"; else cat; fi
}

# One host run of the loaded case: the output, then "exit: N".
run_kind() {
  KIND=$1
  HOST_DIR=$CASE_DIR/$KIND
  mkdir -p "$HOST_DIR"
  if is_windows; then cp "$WIN_BUILD"/bin/*.exe "$WIN_BUILD"/bin/*.dll "$HOST_DIR"/; fi
  if ! case_standin; then
    stop_standin  # one that started but never printed its start line
    return 1
  fi
  local rc=0
  case_scenario >"$CASE_DIR/$KIND.raw" 2>"$CASE_DIR/$KIND.err" || rc=$?
  stop_standin
  echo "exit: $rc" >>"$CASE_DIR/$KIND.raw"
  if declare -F case_normalise >/dev/null; then
    case_normalise <"$CASE_DIR/$KIND.raw" >"$CASE_DIR/$KIND.out"
  else
    default_normalise <"$CASE_DIR/$KIND.raw" >"$CASE_DIR/$KIND.out"
  fi
}

cases=()
if [ $# -gt 0 ]; then
  for n in "$@"; do cases+=("tests/wine/cases/$n.case"); done
else
  cases=(tests/wine/cases/*.case)
fi

failed=0
for file in "${cases[@]}"; do
  name=$(basename "$file" .case)
  CASE_DIR=$WORK/$name
  mkdir -p "$CASE_DIR"
  unset -f case_standin case_scenario case_normalise
  unset HOST LINUX_HOST
  # shellcheck source=/dev/null
  source "$ROOT/$file"
  expected=$ROOT/tests/wine/cases/$name.expected
  result=PASS
  for kind in linux windows; do
    PORT=
    if ! run_kind "$kind"; then
      result=FAIL
      echo "--- $name ($kind): the run could not be made"
      continue
    fi
    if ! diff -u --label expected --label "$kind" "$expected" "$CASE_DIR/$kind.out" \
      >"$CASE_DIR/$kind.diff"; then
      result=FAIL
      echo "--- $name ($kind): the output differs"
      cat "$CASE_DIR/$kind.diff"
      echo "--- standard error ($kind):"
      tail -n 20 "$CASE_DIR/$kind.err"
    fi
  done
  echo "$result $name"
  [ "$result" = PASS ] || failed=1
done
exit $failed
