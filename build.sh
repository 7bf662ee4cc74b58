#!/usr/bin/env bash
# Builds the tool and its dump program into build/, without the tests.
# Installs the Debian packages the build needs when they are missing: directly
# as root, through sudo otherwise.
set -euo pipefail
cd "$(dirname "$0")"

packages=(cmake g++ make)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    as_root=()
  elif command -v sudo >/dev/null; then
    as_root=(sudo)
  else
    echo "missing Debian packages (install them as root): ${missing[*]}" >&2
    exit 1
  fi
  echo "installing: ${missing[*]}"
  "${as_root[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

cmake -S . -B build -DTALLYVALE_TESTS=OFF
cmake --build build -j "$(nproc)"
