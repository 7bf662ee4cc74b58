#!/usr/bin/env bash
# Checks that every source under src/ includes only its own layer and the
# layers below it:
#   app > export, diag > book > records > palmdb > platform
# export and diag sit side by side and include neither each other.
# Also checks that every source declares what it holds in its layer's
# namespace (export's is exports; the programs' main files stand outside).
# Prints each include that runs the wrong way and each source without its
# namespace, and exits 1 if there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

rank() {
  case $1 in
    platform) echo 0 ;; palmdb) echo 1 ;; records) echo 2 ;; book) echo 3 ;;
    export | diag) echo 4 ;; app) echo 5 ;; *) echo -1 ;;
  esac
}

status=0
while IFS= read -r line; do
  file=${line%%:*}
  layer=${file#src/}
  layer=${layer%%/*}
  target=$(sed -n 's/.*#include "\([a-z_]*\)\/.*/\1/p' <<<"$line")
  [ -n "$target" ] || continue
  from=$(rank "$layer")
  to=$(rank "$target")
  if [ "$from" -lt 0 ] || [ "$to" -lt 0 ]; then
    echo "unknown layer: $line"
    status=1
  elif [ "$to" -gt "$from" ] || { [ "$to" -eq "$from" ] && [ "$target" != "$layer" ]; }; then
    echo "includes upward: $line"
    status=1
  fi
done < <(grep -rn '#include "' src --include='*.h' --include='*.cpp')
namespace_of() {
  case $1 in export) echo exports ;; *) echo "$1" ;; esac
}
while IFS= read -r file; do
  case $file in src/app/main.cpp | src/app/dump_main.cpp) continue ;; esac
  layer=${file#src/}
  layer=${layer%%/*}
  if ! grep -q "^namespace $(namespace_of "$layer") {" "$file"; then
    echo "outside its layer's namespace: $file"
    status=1
  fi
done < <(find src -name '*.h' -o -name '*.cpp' | sort)
[ $status -eq 0 ] && echo "layers: every include runs downward; every source is in its layer's namespace"
exit $status
