#!/usr/bin/env bash
# The demo: builds the release preset, starts the gateway stand-in on a
# loopback address, registers the component with regsvr32 in a private class
# registry, and runs a short session through the dispatch shell: Login with the
# phone rows, SetUsingPhone, a heartbeat, Logout. Then Login with bad arguments
# shows the documented error codes, and the gateway's own log shows what it
# received (credentials masked).
#   DEMO_ADDRESS  loopback address for the stand-in (default 127.42.0.1)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh release >/dev/null

addr=${DEMO_ADDRESS:-127.42.0.1}
bin=build/release
work=$(mktemp -d)
peer=
cleanup() {
  [ -n "$peer" ] && kill "$peer" 2>/dev/null && wait "$peer" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/exe" "$work/tmp" "$work/certs"

echo "=== gateway stand-in on $addr (scripts/demo/gateway.script)"
"$bin/sim/gateway/zav-gwpeer" --script scripts/demo/gateway.script --cert-dir "$work/certs" \
  "$addr" >"$work/peer.log" 2>&1 &
peer=$!
for _ in $(seq 50); do
  grep -q 'certificate authority' "$work/peer.log" 2>/dev/null && break
  kill -0 "$peer" 2>/dev/null || { cat "$work/peer.log"; exit 1; }
  sleep 0.1
done
head -n 2 "$work/peer.log"

# The component's settings, in the folder the host's executable would have.
printf '[SERVICE]\r\nServiceHost=%s\r\nFallbackGateway=%s\r\nClientLoginCAFile=%s\r\n' \
  "$addr" "$addr" "$work/certs/ca.pem" >"$work/exe/Vonaril.ini"
export ZAV_EXE_DIR=$work/exe ZAV_TEMP_DIR=$work/tmp ZAV_CLASS_REGISTRY=$work/classes.reg

echo
echo "=== regsvr32 $bin/automation/Vonaril.dll"
"$bin/platform/tools/regsvr32" "$bin/automation/Vonaril.dll"

echo
echo "=== zavsh --progid Vonaril.Vonaril scripts/demo/session.zsh"
"$bin/hosts/zavsh" --progid Vonaril.Vonaril scripts/demo/session.zsh

echo
echo "=== zavsh hosts/scripts/voice.zsh (voice box, WAV file, a TTS voice message)"
(cd "$work" && "$OLDPWD/$bin/hosts/zavsh" --progid Vonaril.Vonaril "$OLDPWD/hosts/scripts/voice.zsh")
sox --i "$work/voicebox-first.wav"

echo
echo "=== zavsh hosts/scripts/login_bad_args.zsh"
"$bin/hosts/zavsh" --progid Vonaril.Vonaril hosts/scripts/login_bad_args.zsh || true

for feature in callconf calls; do
  echo
  echo "=== zavsh hosts/scripts/$feature.zsh"
  "$bin/hosts/zavsh" --progid Vonaril.Vonaril "hosts/scripts/$feature.zsh"
done
# The Vonaril features with a demo script of their own.
for part in sms deskphone; do
  [ -f "scripts/demo/$part.sh" ] || continue
  echo
  bash "scripts/demo/$part.sh" "$bin" "$work/$part"
done

echo
echo "=== what the gateway received and answered"
tail -n +3 "$work/peer.log"

# The other components' parts, each a script of its own under scripts/demo/
# that takes the build folder and a scratch folder.
for part in drovel adrona tidewell pelmark; do
  [ -f "scripts/demo/$part.sh" ] || continue
  echo
  mkdir -p "$work/$part"
  bash "scripts/demo/$part.sh" "$bin" "$work/$part"
done

# Every window and dialog the parts pictured, kept for a person to look at
# (the scratch folder goes when the demo ends).
shots=$bin/demo-shots
mkdir -p "$shots"
for part in tidewell pelmark; do
  found=$(find "$work/$part" -name '*.png' 2>/dev/null)
  [ -n "$found" ] || continue
  mkdir -p "$shots/$part"
  cp $found "$shots/$part/"
done
echo
echo "=== pictures of the windows and dialogs"
(cd "$shots" && find . -name '*.png' | sort | sed 's|^\./|  '"$shots"'/|')
