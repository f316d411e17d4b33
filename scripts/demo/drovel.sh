#!/usr/bin/env bash
# The Drovel part of the demo: the CAP server stand-in on a loopback address,
# and drovelhost driving libDrovel.so against it: login, a call dialled,
# its call event line, hang-up, logout. Then what the stand-in received.
#   $1  the build folder (build/release)   $2  a scratch folder
#   DROVEL_ADDRESS  loopback address for the stand-in (default 127.42.0.2)
set -euo pipefail
bin=$1
work=$2/drovel
addr=${DROVEL_ADDRESS:-127.42.0.2}
mkdir -p "$work/exe"
peer=
cleanup() { [ -n "$peer" ] && kill "$peer" 2>/dev/null && wait "$peer" 2>/dev/null; true; }
trap cleanup EXIT

echo "=== CAP stand-in on $addr (account alice)"
"$bin/sim/cap/zav-cappeer" --address "$addr" --account alice:secret </dev/null \
  >"$work/cap.log" 2>&1 &
peer=$!
port=
for _ in $(seq 50); do
  port=$(awk '/^listening/ {print $3; exit}' "$work/cap.log" 2>/dev/null)
  [ -n "$port" ] && break
  kill -0 "$peer" 2>/dev/null || { cat "$work/cap.log"; exit 1; }
  sleep 0.1
done
[ -n "$port" ] || { echo "the stand-in did not start"; exit 1; }
head -n 1 "$work/cap.log"

# The library reads Drovel.ini from the host's folder; the defaults serve here.
export ZAV_EXE_DIR=$work/exe
cat >"$work/calls.txt" <<SCRIPT
login $addr $port alice secret
wait "Login OK!"
dial alice 01012345678
wait Alerting
hangup alice call1
wait Released
logout alice
wait "Logout OK!"
SCRIPT

echo
echo "=== drovelhost --library $bin/capclient/Drovel.dll calls.txt"
"$bin/hosts/drovel/drovelhost" --library "$bin/capclient/Drovel.dll" "$work/calls.txt"

echo
echo "=== what the CAP stand-in received"
tail -n +2 "$work/cap.log"
