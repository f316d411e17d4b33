#!/bin/sh
# Every ELF file under the build tree: no RUNPATH/RPATH entry may be empty or
# relative (both make the loader search the folder the program was started
# from). Entries must be absolute or start with $ORIGIN.
#   runpath_check.sh <build tree>
set -eu
tree=$1
bad=0
checked=0
for f in $(find "$tree" -type f \( -name '*.so' -o -name '*.so.*' -o -perm -u+x \) \
             ! -path '*/CMakeFiles/*' 2>/dev/null); do
  [ "$(head -c 4 "$f" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
  checked=$((checked + 1))
  paths=$(readelf -d "$f" 2>/dev/null | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]$/\2/p')
  for p in $paths; do
    case ":$p:" in
      *::*) echo "$f: empty search entry in [$p]"; bad=1; continue ;;
    esac
    old_ifs=$IFS
    IFS=:
    for e in $p; do
      case $e in
        /* | '$ORIGIN' | '$ORIGIN/'*) ;;
        *) echo "$f: relative search entry '$e' in [$p]"; bad=1 ;;
      esac
    done
    IFS=$old_ifs
  done
done
if [ "$checked" -eq 0 ]; then
  echo "no ELF files found under $tree"
  exit 1
fi
echo "$checked ELF files checked"
exit $bad
