#!/usr/bin/env bash
# Builds the engine and runs it. The game folder is the engine's own folder
# (build/), as a player's game folder holds the engine program. Without a
# display it runs on the headless backend.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja > /dev/null
ninja -C build engine demo
exec build/engine "$@"
