#!/usr/bin/env bash
# Compares two output folders of run.sh: for each import, whether each side
# imported, logged an ERROR, and whether the dumps are the same bytes.
#
#   bench/def_same_layout/compare.sh <before dir> <after dir>
set -uo pipefail
before=$1
after=$2
same=0
differ=0
for b in "$before"/*.dump; do
  name=$(basename "$b" .dump)
  a="$after/$name.dump"
  be=$(grep -c '\[ERROR\]' "$before/$name.log")
  ae=$(grep -c '\[ERROR\]' "$after/$name.log")
  if cmp -s "$b" "$a"; then
    same=$((same + 1))
    [ "$be" != "$ae" ] && echo "SAME-BYTES errors $be -> $ae: $name"
  else
    differ=$((differ + 1))
    echo "DIFFER errors $be -> $ae: $name ($(diff "$b" "$a" | grep -c '^[<>]') lines)"
  fi
done
echo "same: $same, different: $differ"
