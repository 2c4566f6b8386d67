#!/usr/bin/env bash
# The main job: layoutstat on the project's sample layout (or on FILE), run in
# build/run so layout_info.csv lands there; then the head of the report.
set -euo pipefail
build=$(realpath "$1")
file=${2:-examples/sample.gds}
file=$(realpath "$file")
run_dir="$(dirname "$build")/run"
mkdir -p "$run_dir"
cd "$run_dir"
"$build/bin/layoutstat" "$file"
echo
echo "== $(pwd)/layout_info.csv (first lines)"
head -n 25 layout_info.csv
