#!/bin/sh
# Starts a program from a folder that holds a planted copy of the libraries it
# needs (a library whose constructor leaves a marker there); the loader must
# neither take one of them nor look for any library in that folder.
#   planted_dependency_check.sh <planted library> <program> [args...]
# The C library's own parts are not planted: a program cannot start without
# them, and they are found like every other library.
set -eu
planted=$(readlink -f "$1")
program=$(readlink -f "$2")
shift 2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
for lib in $(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p'); do
  case $lib in
    libc.so.* | libm.so.* | ld-linux* | libstdc++.so.* | libgcc_s.so.*) ;;
    *) cp "$planted" "$dir/$lib" ;;
  esac
done
cd "$dir"
LD_DEBUG=libs LD_DEBUG_OUTPUT="$dir/loader" "$program" "$@" >/dev/null 2>&1 || true
status=0
if [ -e planted-library-loaded ]; then
  echo "$program loaded a library planted in the folder it was started in"
  status=1
fi
if cat "$dir"/loader.* 2>/dev/null | grep -E 'trying file=([^/]|'"$dir"')'; then
  echo "$program looked for libraries in the folder it was started in (lines above)"
  status=1
fi
[ $status -eq 0 ] && echo "$program: no library looked for in the current folder"
exit $status
