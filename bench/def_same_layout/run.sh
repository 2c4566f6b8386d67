#!/usr/bin/env bash
# Same-layout check of the LEF/DEF import over the shared data: builds
# def_import_dump against one source tree and its release build, imports
# every job of jobs.txt and writes <name>.dump and <name>.log into an output
# folder. Run it for two builds, then compare the folders with compare.sh.
#
#   bench/def_same_layout/run.sh <source root> <build dir> <out dir>
#
# e.g. the untouched code and a change:
#   bench/def_same_layout/run.sh /work/base /work/base/build/release /tmp/before
#   bench/def_same_layout/run.sh . build/release /tmp/after
#   bench/def_same_layout/compare.sh /tmp/before /tmp/after
set -euo pipefail
src=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
out=$3
here=$(cd "$(dirname "$0")" && pwd)
data=$(cd "$here/../../../shared/data" && pwd)
mkdir -p "$out"
# The driver and the dump code are this tree's; the library and its headers
# are those of the tree under test.
g++ -std=c++20 -O1 -I"$src" -I"$here/../.." \
  -DZORU_SOURCE_DIR="\"$src\"" -DZORU_BINARY_DIR="\"$build\"" \
  "$here/def_import_dump.cpp" "$here/../../tests/support/layout_dump.cpp" \
  "$here/../../tests/support/test_env.cpp" \
  -L"$build" -Wl,-rpath,"$build" -lzoru -lgtest -lpthread -o "$out/def_import_dump"
grep -v '^#' "$here/jobs.txt" | while IFS='|' read -r name def lefs; do
  name=$(echo "$name" | xargs)
  def=$(echo "$def" | xargs)
  lefs=$(echo "$lefs" | xargs)
  args=()
  IFS=',' read -r -a list <<<"$lefs"
  for l in "${list[@]}"; do [ -n "$l" ] && args+=("$data/$l"); done
  "$out/def_import_dump" "$out/$name.dump" "$data/$def" "${args[@]}" >"$out/$name.log" 2>&1 || true
done
echo "$(ls "$out"/*.dump | wc -l) imports dumped in $out"
