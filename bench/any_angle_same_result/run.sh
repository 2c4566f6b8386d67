#!/usr/bin/env bash
# Any-angle results of the shared data on one build: every GDSII and OASIS
# file under 20 MB, every layer with slanted sides, merged and sized by -50
# and +50 at the default block size (any_angle_layers.cpp). Run it for two
# builds, then compare the folders with compare.sh.
#
#   bench/any_angle_same_result/run.sh <source root> <build dir> <out dir>
#
# e.g. the untouched code and a change:
#   bench/any_angle_same_result/run.sh /work/base /work/base/build/release /tmp/before
#   bench/any_angle_same_result/run.sh . build/release /tmp/after
#   bench/any_angle_same_result/compare.sh /tmp/before /tmp/after
set -euo pipefail
src=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
out=$3
here=$(cd "$(dirname "$0")" && pwd)
data=$(cd "$here/../../../shared/data" && pwd)
mkdir -p "$out"
g++ -std=c++20 -O2 -I"$src" "$here/any_angle_layers.cpp" -L"$build" -Wl,-rpath,"$build" -lzoru \
  -lpthread -o "$out/any_angle_layers"
: >"$out/results.txt"
find "$data" -type f \( -name '*.gds' -o -name '*.gds.gz' -o -name '*.oas' -o -name '*.oas.gz' \
  -o -name '*.GDS' \) -size -20M | sort | while read -r file; do
  name=$(echo "${file#"$data"/}" | tr '/' '%')
  timeout 600 "$out/any_angle_layers" "$out" "$name" "$file" >>"$out/results.txt" 2>/dev/null ||
    echo "$name - - failed 0 0" >>"$out/results.txt"
done
echo "$(grep -c . "$out/results.txt") results in $out"
