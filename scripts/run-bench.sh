#!/usr/bin/env bash
# Runs every benchmark program of the release tree, one after the other.
set -euo pipefail
build=$1
status=0
for b in "$build"/bench/*_bench; do
  [ -x "$b" ] || continue
  echo "=== $(basename "$b")"
  "$b" --benchmark_counters_tabular=true || status=1
done
for s in bench/*_bench.py; do
  [ -x "$s" ] || continue
  echo "=== $(basename "$s")"
  "$s" "$build" || status=1
done
exit $status
