#!/usr/bin/env bash
# The demo's SMS part: a broadcast to three recipients with the SMS ids read in
# the event handler, a reservation for tomorrow noon, and the three boxes
# browsed and pruned. Runs inside scripts/demo.sh (the gateway stand-in with
# scripts/demo/gateway.script, the component registered, ZAV_* set).
#   scripts/demo/sms.sh BUILD_DIR SCRATCH_DIR
set -euo pipefail
bin=$1
work=$2
mkdir -p "$work"
zavsh() { "$bin/hosts/zavsh" --progid Vonaril.Vonaril "$@"; }

echo "=== zavsh hosts/scripts/sms_broadcast.zsh"
zavsh hosts/scripts/sms_broadcast.zsh
echo
echo "=== zavsh hosts/scripts/sms_reserve.zsh (for tomorrow noon)"
sed "s/RESERVE_TIME/$(date -d tomorrow +%Y%m%d)1200/" hosts/scripts/sms_reserve.zsh \
  >"$work/sms_reserve.zsh"
zavsh "$work/sms_reserve.zsh"
echo
echo "=== zavsh hosts/scripts/sms_boxes.zsh"
zavsh hosts/scripts/sms_boxes.zsh
