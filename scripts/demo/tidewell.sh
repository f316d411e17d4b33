#!/usr/bin/env bash
# Tidewell's part of the demo: one signed update against the file server
# stand-in in a temporary installation. The window runs on Qt's offscreen
# platform and its picture is saved; then the error log, the new version list
# and the requests the server received are shown. Then a second release with
# a file the server cannot deliver (the failure question), a run while the
# host program is running (the restart question), and the first, older list
# replayed (refused): a picture of each question is saved beside the window's.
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

cp "$release/VersionInfo.Ini" "$work/release1.ini"
cp "$release/VersionInfo.Ini.sig" "$work/release1.ini.sig"

"$bin/sim/files/zav-filepeer" "$release" \
  --fault /NewDown/Ziped/Missing.dll.zip=404 --fault /NewDown/UnZiped/Missing.dll=404 \
  >"$work/peer.log" 2>&1 &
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
echo "=== release 2: one more file, which the server cannot deliver"
head -c 1000 /dev/urandom >"$release/Missing.dll"
"$bin/updater/tidewell-sign" release "$release" "$work/release-key.pem"
sed -n 1,4p "$release/VersionInfo.Ini" | tr -d '\r'
echo "=== Tidewell --assume-no --screenshot $work/tidewell-failed.png"
status=0
QT_QPA_PLATFORM=offscreen ZAV_EXE_DIR=$install \
  "$bin/updater/Tidewell" --assume-no --screenshot "$work/tidewell-failed.png" 2>/dev/null ||
  status=$?
echo "exit code $status (No: the host is not started); the question: $work/tidewell-failed-failure-question.png"

echo
echo "=== the host program is running: the restart question, answered Cancel"
mkdir -p "$work/running"
cp /bin/sleep "$work/running/voskmain"
"$work/running/voskmain" 60 &
running=$!
trap 'kill "$peer" "$running" 2>/dev/null || true; wait "$peer" "$running" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  [ "$(cat /proc/$running/comm 2>/dev/null)" = voskmain ] && break
  sleep 0.05
done
status=0
QT_QPA_PLATFORM=offscreen ZAV_EXE_DIR=$install \
  "$bin/updater/Tidewell" --assume-no --screenshot "$work/tidewell-running.png" 2>/dev/null ||
  status=$?
echo "exit code $status; the question: $work/tidewell-running-restart-question.png"
kill "$running"
wait "$running" 2>/dev/null || true

echo
echo "=== release 1 replayed after release 2: refused, the host starts as it is"
cp "$work/release1.ini" "$release/VersionInfo.Ini"
cp "$work/release1.ini.sig" "$release/VersionInfo.Ini.sig"
rm -f "$install/host-started.txt"
QT_QPA_PLATFORM=offscreen ZAV_EXE_DIR=$install "$bin/updater/Tidewell" --assume-yes 2>/dev/null
iconv -f CP949 -t UTF-8 "$install/Update/ErrorLog.log" | tr -d '\r' | tail -n 1
tr -d '\r' <"$install/Version.ini" | sed -n 1,3p

echo
echo "=== what the file server received"
kill "$peer"
wait "$peer" || true
trap - EXIT
grep '^GET' "$work/peer.log"
