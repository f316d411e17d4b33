#!/usr/bin/env bash
# Writes sample_stream.bin beside this script: what a gateway might send after
# a login, for the packet tool to decode.
#   1. the login answer in two continuation packets (the first says "more")
#   2. a heartbeat
#   3. a received-SMS notice with a Korean text
#   4. a forced-logout notice, which the client has no parser for (dropped)
# Usage: make_sample.sh [ZAVPKT]   (default: build/release/hosts/zavpkt)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
zavpkt=${1:-$here/../../build/release/hosts/zavpkt}
out=$here/sample_stream.bin
export ZAV_ANSI_CODEPAGE=949
{
  "$zavpkt" build OP_LOGIN 1 TAG_RESULT=1 TAG_SESSION_ID=S20240115A7F3C9D2 TAG_ENTRY_ID=48213
  "$zavpkt" build OP_LOGIN 1 TAG_RESULT=0 TAG_UNITED_ID=N TAG_APP_DID=0701234567 \
    TAG_OPERATOR_DID=0215880000
  "$zavpkt" build OP_HEARTBEAT 0 TAG_RESULT=0
  "$zavpkt" build OP_CLICKTOSMS_RECV_NOTI 0 TAG_RESULT=0 TAG_POSITION_CODE=1 \
    TAG_SEND_PHONE=01098765432 TAG_RECV_PHONE=0701234567 \
    "TAG_MESSAGE=회의는 오후 3시입니다" TAG_RECV_TIME=20240115093000
  "$zavpkt" build OP_FORCE_LOGOUT 0 TAG_RESULT=0
} >"$out"
echo "wrote $out ($(wc -c <"$out") bytes)"
