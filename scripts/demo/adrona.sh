#!/usr/bin/env bash
# The address client's part of the demo: the engine stand-in on a loopback
# address, one query through libAdrona.so with the adrona host (text, then
# JSON), a reply with a broken length field, and the library's log.
#   $1  build folder (build/release)   $2  scratch folder
#   ADRONA_DEMO_ADDRESS  loopback address for the engine (default 127.42.0.3)
set -euo pipefail
bin=$1
work=$2
addr=${ADRONA_DEMO_ADDRESS:-127.42.0.3}
mkdir -p "$work/exe"
engine=
cleanup() { [ -n "$engine" ] && kill "$engine" 2>/dev/null && wait "$engine" 2>/dev/null; true; }
trap cleanup EXIT

# Starts the engine stand-in with the given reply options; sets $port.
start_engine() {
  cleanup
  "$bin/sim/address/zav-addrpeer" "$@" "$addr" 0 >"$work/engine.log" 2>&1 &
  engine=$!
  port=
  for _ in $(seq 50); do
    port=$(sed -n 's/^address engine on .*:\([0-9]*\)$/\1/p' "$work/engine.log")
    [ -n "$port" ] && return 0
    kill -0 "$engine" 2>/dev/null || { cat "$work/engine.log"; exit 1; }
    sleep 0.1
  done
  echo "engine stand-in did not start" >&2
  exit 1
}

# The library's settings, in the folder the host's executable would have.
printf '[LOG]\r\nFolder=%s\r\n[ENGINE]\r\nTimeoutSeconds=5\r\n' "$work" >"$work/exe/Adrona.ini"
export ZAV_EXE_DIR=$work/exe

echo "=== Adrona: address engine stand-in on $addr"
start_engine --total 3 --next Y --message "정제 성공" \
  --candidate "서울특별시 강남구 테헤란로 152 (역삼동, 강남파이낸스센터)" \
  --candidate "서울특별시 강남구 테헤란로 152-1" \
  --candidate "서울특별시 강남구 역삼동 737"
head -n 1 "$work/engine.log"

echo
echo "=== adrona --engine $addr:$port --flag Y \"서울  강남구   테헤란로 152\""
"$bin/hosts/adrona/adrona" --engine "$addr:$port" --flag Y "서울  강남구   테헤란로 152"
echo
echo "=== the same with --json"
"$bin/hosts/adrona/adrona" --engine "$addr:$port" --flag Y --json "서울  강남구   테헤란로 152"
echo
echo "=== what the engine received"
tail -n +2 "$work/engine.log"

echo
echo "=== an engine whose reply declares the data length \"12ab56\""
start_engine --candidate "x" --length 12ab56
"$bin/hosts/adrona/adrona" --engine "$addr:$port" "서울" || echo "(exit status $?)"

echo
echo "=== Adrona.log (CP949, shown as UTF-8)"
iconv -f CP949 -t UTF-8 "$work/Adrona.log" | tr -d '\r' | sed 's/ *$//' | cut -c 1-120
