#!/usr/bin/env bash
# Fails when a source of a driver layer includes a header of a layer above it.
# usage: check_layering.sh DRIVER_DIR
set -euo pipefail
root=${1:?driver folder}

# The folders each folder may include from, besides its own. The shared core, which a second driver
# may link, is os, log, records, transport, pipes and stages; include/ (the HV interface), device,
# job, pipeline and entries are the HV driver's own.
declare -A allowed=(
  [os]=""
  [log]="os"
  [records]="os"
  [transport]="log os"
  [pipes]="records log os"
  [stages]="pipes records log os"
  [include]=""
  [device]="include stages pipes transport records log os"
  [job]="device include stages pipes transport records log os"
  [pipeline]="job device include stages pipes transport records log os"
  [entries]="pipeline job device include stages pipes transport records log os"
  [client]="include"
)

status=0
for folder in "${!allowed[@]}"; do
  [ -d "$root/$folder" ] || continue
  ok=" $folder ${allowed[$folder]} "
  while IFS= read -r file; do
    while IFS= read -r written; do
      target=${written#driver/}                         # the shared core by its path from the tree root
      top=${target%%/*}
      if [ "$top" = "$target" ]; then                   # no folder: include/ or outside the driver
        [ -f "$root/include/$target" ] || continue
        top=include
      fi
      [ -n "${allowed[$top]+x}" ] || continue            # not a driver folder
      case "$ok" in *" $top "*) ;; *)
        echo "$file: includes \"$written\" ($folder may include: ${allowed[$folder]:-nothing below})"
        status=1 ;;
      esac
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
  done < <(find "$root/$folder" -path '*/tests' -prune -o -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) -print)
done
[ "$status" -eq 0 ] && echo "layering holds"
exit "$status"
