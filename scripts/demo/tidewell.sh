#!/usr/bin/env bash
# Tidewell's part of the demo: one signed update against the file server
# stand-in in a temporary installation. The window runs on Qt's offscreen
# platform and its picture is saved; then the error log, the new version list
# and the requests the server received are shown.
#   $1  build folder (build/release)   $2  scratch folder
set -euo pipefail
bin=$1
work=$2
release=$work/release
install=$work/install
mkdir -p "$release/Config" "$install"

echo "=== Tidewell: a release folder, signed with tidewell-sign"
cat >"$release/voskmain" <<'HOST'
#!/bin/sh
# The host program of the demo, version 2: notes how the updater started it.
echo "voskmain v2 started with: $*" >"$(dirname "$0")/host-started.txt"
HOST
chmod 755 "$release/voskmain"
head -c 300000 /dev/urandom >"$release/libNorumiCore.so"
printf '[General]\r\nTheme=Blue\r\n' >"$release/Config/Norumi.ini"
"$bin/updater/tidewell-sign" keygen "$work/release-key.pem" >"$work/public-key.txt"
"$bin/updater/tidewell-sign" release "$release" "$work/release-key.pem"
sed -n 1,7p "$release/VersionInfo.Ini" | tr -d '\r'

echo
echo "=== the installation: an old host program, no version list yet"
printf '#!/bin/sh\necho "voskmain v1 started with: $*" >"$(dirname "$0")/host-started.txt"\n' \
  >"$install/voskmain"
chmod 755 "$install/voskmain"

"$bin/sim/files/zav-filepeer" "$release" >"$work/peer.log" 2>&1 &
peer=$!
trap 'kill "$peer" 2>/dev/null || true; wait "$peer" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  grep -q '^listening on' "$work/peer.log" && break
  sleep 0.05
done
server=$(sed -n 's/^listening on //p' "$work/peer.log")
echo "file server stand-in: $server"
printf '[Update]\r\nServer=%s\r\nPublicKey=%s\r\nHostProgram=voskmain\r\n' \
  "$server" "$(cat "$work/public-key.txt")" >"$install/Tidewell.ini"
tr -d '\r' <"$install/Tidewell.ini"

echo
echo "=== QT_QPA_PLATFORM=offscreen Tidewell --assume-yes --screenshot $work/tidewell-window.png"
QT_QPA_PLATFORM=offscreen ZAV_EXE_DIR=$install \
  "$bin/updater/Tidewell" --assume-yes --screenshot "$work/tidewell-window.png" 2>/dev/null
echo "exit code $?; window picture: $work/tidewell-window.png"
for _ in $(seq 100); do
  [ -f "$install/host-started.txt" ] && break
  sleep 0.05
done
cat "$install/host-started.txt"

echo
echo "=== $install/Update/ErrorLog.log (CP949, shown as UTF-8)"
iconv -f CP949 -t UTF-8 "$install/Update/ErrorLog.log" | tr -d '\r'
echo
echo "=== $install/Version.ini"
tr -d '\r' <"$install/Version.ini"
echo
echo "=== what the file server received"
kill "$peer"
wait "$peer" || true
trap - EXIT
grep '^GET' "$work/peer.log"
