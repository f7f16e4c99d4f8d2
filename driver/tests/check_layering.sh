#!/usr/bin/env bash
# Fails when a source of a driver layer includes a header of a layer above it.
# usage: check_layering.sh DRIVER_DIR
set -euo pipefail
root=${1:?driver folder}

# The folders each folder may include from, besides its own and include/.
declare -A allowed=(
  [os]=""
  [log]="os"
  [transport]="log os"
  [records]="os"
  [device]="transport log os records"
  [job]="device transport log os records"
  [pipeline]="job device transport log os records"
  [entries]="pipeline job device transport log os records"
  [client]=""
)

status=0
for folder in "${!allowed[@]}"; do
  [ -d "$root/$folder" ] || continue
  ok=" $folder include ${allowed[$folder]} "
  while IFS= read -r file; do
    while IFS= read -r target; do
      top=${target%%/*}
      [ "$top" = "$target" ] && continue                # no folder: include/ or outside the driver
      [ -n "${allowed[$top]+x}" ] || continue            # not a driver folder
      case "$ok" in *" $top "*) ;; *)
        echo "$file: includes \"$target\" ($folder may include: ${allowed[$folder]:-nothing below})"
        status=1 ;;
      esac
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
  done < <(find "$root/$folder" -path '*/tests' -prune -o -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) -print)
done
[ "$status" -eq 0 ] && echo "layering holds"
exit "$status"
