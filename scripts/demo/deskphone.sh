#!/usr/bin/env bash
# The demo's deskphone part: runs scripts/demo/deskphone.script in the window
# (offscreen unless DESKPHONE_DISPLAY=xvfb, then in a real X server under
# xvfb-run) and writes a screenshot of each screen. Runs inside
# scripts/demo.sh (the gateway stand-in with scripts/demo/gateway.script, the
# component registered, ZAV_* set).
#   scripts/demo/deskphone.sh BUILD_DIR SCRATCH_DIR
#   DESKPHONE_SHOTS   folder for the screenshots (default BUILD_DIR/demo-shots/deskphone)
#   DESKPHONE_DISPLAY offscreen (default) or xvfb
set -euo pipefail
bin=$1
work=$2
shots=$(realpath -m "${DESKPHONE_SHOTS:-$bin/demo-shots/deskphone}")
mkdir -p "$work/config/deskphone" "$work/voice" "$shots"
rm -f "$shots"/*.png
# The person's settings: where voice files go, no login remembered yet.
printf '[voice]\nsaveFolder=%s\n[login]\nstateSeconds=2\n' "$work/voice" \
  >"$work/config/deskphone/deskphone.ini"
sed "s|SHOTS|$shots|g" scripts/demo/deskphone.script >"$work/deskphone.script"

echo "=== deskphone --script scripts/demo/deskphone.script (${DESKPHONE_DISPLAY:-offscreen})"
export XDG_CONFIG_HOME=$work/config
if [ "${DESKPHONE_DISPLAY:-offscreen}" = xvfb ]; then
  QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x900x24" \
    "$bin/hosts/deskphone/deskphone" --script "$work/deskphone.script"
else
  QT_QPA_PLATFORM=offscreen "$bin/hosts/deskphone/deskphone" --script "$work/deskphone.script"
fi
ls "$shots"
echo "remembered for the next start (no password):"
grep -v '^$' "$work/config/deskphone/deskphone.ini"
ls "$work/voice"
