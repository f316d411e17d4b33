#!/usr/bin/env bash
# The demo: builds the release preset and decodes a sample gateway stream with
# the packet tool (a login answer over two continuation packets, a heartbeat, a
# received SMS in Korean, a notice the client drops), then builds a login
# request and prints it the way the packet log would.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh release >/dev/null
bin=build/release/hosts

echo "=== zavpkt decode hosts/samples/sample_stream.bin"
"$bin/zavpkt" decode hosts/samples/sample_stream.bin

echo
echo "=== zavpkt build OP_LOGIN 1 TAG_USER_ID=alice TAG_PASSWORD=secret TAG_USERID_TYPE=0 | zavpkt decode"
"$bin/zavpkt" build OP_LOGIN 1 TAG_USER_ID=alice TAG_PASSWORD=secret TAG_USERID_TYPE=0 \
  | "$bin/zavpkt" decode
