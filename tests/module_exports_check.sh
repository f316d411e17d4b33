#!/bin/sh
# Checks that a module's dynamic symbol table defines exactly the server entry
# points given after the module's path, and nothing else.
#   module_exports_check.sh <module.so> <name>...
set -eu
module=$1
shift
want=$(printf '%s\n' "$@" | sort)
have=$(nm -D --defined-only "$module" | awk '{print $NF}' | sort)
if [ "$have" != "$want" ]; then
  echo "$module exports:"
  echo "$have"
  echo "expected:"
  echo "$want"
  exit 1
fi
