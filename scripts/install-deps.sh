#!/usr/bin/env bash
# Installs the Debian packages libzoru builds, tests and benchmarks with.
# Idempotent: touches apt only when a package is missing. Runs as root (or
# through sudo when available) and fails loudly on any error.
set -euo pipefail

PACKAGES=(
  libmimalloc-dev zlib1g-dev libdeflate-dev liblz4-dev libzstd-dev
  libgtest-dev libgmock-dev libbenchmark-dev cmake ninja-build g++ pkg-config
  klayout
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    SUDO="sudo"
  else
    echo "install-deps: must run as root to install: ${missing[*]}" >&2
    exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
