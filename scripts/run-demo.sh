#!/usr/bin/env bash
# Builds the engine and runs it on the demo game in build/demo.
# Without a display it runs on the headless backend.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja > /dev/null
ninja -C build engine
mkdir -p build/demo
cd build/demo
exec ../engine "$@"
