#!/usr/bin/env bash
# Pelmark: a temporary installation (the program, the registration tool and
# both modules in one folder), started from another folder, registering into a
# private class registry; then the classes it registered.
#   $1 build folder (build/release)   $2 scratch folder
#   QT_QPA_PLATFORM  offscreen unless set (e.g. xcb to see the window)
set -euo pipefail
bin=$1
work=$2
app=$work/app
mkdir -p "$app" "$work/elsewhere"
cp "$bin/registrar/Pelmark" "$bin/platform/tools/regsvr32" "$bin/automation/libVonaril.so" \
  "$bin/registrar/libLumetra.so" "$app/"
# No 32-bit tool of a 64-bit system here: its two commands do not start.
printf '[Tools]\r\nWow64Regsvr32=\r\nSystemRegsvr32=regsvr32\r\n' >"$app/Pelmark.ini"
unset ZAV_EXE_DIR
export ZAV_CLASS_REGISTRY=$work/classes.reg
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR=$work/runtime  # Qt wants one; a private folder will do
  mkdir -m 0700 -p "$XDG_RUNTIME_DIR"
fi

echo "=== Pelmark, installed in $app, started from $work/elsewhere"
status=0
(cd "$work/elsewhere" && "$app/Pelmark") || status=$?
echo "Pelmark closed its window, exit status $status"

echo
echo "=== classes registered in $ZAV_CLASS_REGISTRY"
# ProgID, class ID and module of every class, from the file's
# [<ProgID>\CLSID] and [CLSID\{...}\InprocServer32] sections.
awk '
  /^\[/ { key = substr($0, 2, length($0) - 2); next }
  /^@=/ {
    v = substr($0, 3); gsub(/"/, "", v)
    n = split(key, part, "\\")
    if (n == 2 && part[2] == "CLSID" && part[1] ~ /\./) progid[part[1]] = v
    if (n == 3 && part[1] == "CLSID" && part[3] == "InprocServer32") server[part[2]] = v
  }
  END { for (p in progid) printf "%-24s %s  %s\n", p, progid[p], server[progid[p]] }
' "$ZAV_CLASS_REGISTRY" | sort
