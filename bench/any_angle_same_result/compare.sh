#!/usr/bin/env bash
# Compares two output folders of run.sh: results with the same bytes, and
# for the others the area of the symmetric difference of the two regions,
# exact and beyond a unit (sized by -1), measured by klayout.
#
#   bench/any_angle_same_result/compare.sh <before dir> <after dir>
set -uo pipefail
before=$1
after=$2
here=$(cd "$(dirname "$0")" && pwd)
same=0
list=$(mktemp)
for b in "$before"/*.txt; do
  name=$(basename "$b")
  [ "$name" = results.txt ] && continue
  if cmp -s "$b" "$after/$name"; then
    same=$((same + 1))
  else
    echo "$name" >>"$list"
  fi
done
echo "same bytes: $same, different: $(grep -c . "$list")"
[ -s "$list" ] && klayout -b -r "$here/xor_area.py" -rd before="$before" -rd after="$after" \
  -rd list="$list"
rm -f "$list"
