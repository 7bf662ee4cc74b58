#!/usr/bin/env bash
# Builds the web page build/web/tallyvale2csv.html: the tool compiled to
# WebAssembly by emscripten from the same sources, with the page's script and
# style, all in one file that works offline from file://.
# Installs the Debian packages the build needs when they are missing: directly
# as root, through sudo otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-packages.sh cmake make emscripten python3

# Debian's emscripten runs its optimizer with the system's node, which finds
# Debian's JavaScript modules (acorn) only through NODE_PATH.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

emcmake cmake -S . -B build/web/wasm -DCMAKE_BUILD_TYPE=Release -DTALLYVALE_TESTS=OFF >/dev/null
cmake --build build/web/wasm -j "${JOBS:-$(nproc)}" --target tallyvale2csv
/usr/bin/python3 web/inline.py build/web/wasm/tallyvale2csv.js build/web/tallyvale2csv.html
echo "built build/web/tallyvale2csv.html ($(wc -c <build/web/tallyvale2csv.html) bytes)"
