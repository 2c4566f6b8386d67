#!/usr/bin/env bash
# The main job: runs the release programs on a sample (or the given file).
set -euo pipefail
build=$1
file=${2:-}
"$build/bin/zoru_info"
