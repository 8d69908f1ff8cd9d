#!/bin/bash
# Fails when a source file includes a header of a layer above its own. The stub's layers, lowest
# first: platform (with the resource ids, and include/, the public header of helper libraries);
# package and cabinet, which do not use each other; startup; extract; wizard; program, the entry
# on top. The builder uses platform, package and cabinet, and the cabinet writer, which only it
# uses.
#
#   tests/include_order.sh [ROOT]    ROOT defaults to the checkout holding this script
set -u
root="${1:-$(dirname "$0")/..}"
cd "$root" || exit 2

declare -A allowed=(
  [platform]="platform resources include"
  [package]="platform resources include package"
  [cabinet]="platform resources include cabinet"
  [cabinet/writer]="platform resources include cabinet cabinet/writer"
  [startup]="platform resources include package cabinet startup"
  [extract]="platform resources include package cabinet startup extract"
  [wizard]="platform resources include package cabinet startup extract wizard"
  [program]="platform resources include package cabinet startup extract wizard program"
  [builder]="platform resources include package cabinet cabinet/writer builder"
)

wrong=0
for folder in "${!allowed[@]}"; do
  for file in "$folder"/*.h "$folder"/*.cpp; do
    [ -f "$file" ] || continue
    while IFS=: read -r number text; do
      header="${text#*\"}"
      header="${header%%\"*}"
      case "$header" in
        cabinet/writer/*) used="cabinet/writer" ;;
        */*) used="${header%%/*}" ;;
        *) used="$folder" ;;
      esac
      if [[ " ${allowed[$folder]} " != *" $used "* ]]; then
        echo "$file:$number: includes $header, but $folder may not use $used"
        wrong=1
      fi
    done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file")
  done
done
exit $wrong
