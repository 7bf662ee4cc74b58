#!/usr/bin/env bash
# Builds the tool and its dump program into build/, without the tests.
# Installs the Debian packages the build needs when they are missing: directly
# as root, through sudo otherwise.
set -euo pipefail
cd "$(dirname "$0")"

tools/install-packages.sh cmake g++ make

cmake -S . -B build -DTALLYVALE_TESTS=OFF
cmake --build build -j "$(nproc)"
