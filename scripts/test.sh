#!/usr/bin/env bash
# Builds everything and runs every test.
#   scripts/test.sh              normal build in build/
#   scripts/test.sh --sanitize   AddressSanitizer + UBSan build in build-asan/
#   scripts/test.sh --tsan       ThreadSanitizer build in build-tsan/
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
# The floors of the tree: no module includes one above it.
python3 scripts/check-layers.py
dir=build
opts=()
if [ "${1:-}" = "--sanitize" ]; then
  dir=build-asan
  opts=(-DZT_SANITIZE=ON -DZT_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug)
elif [ "${1:-}" = "--tsan" ]; then
  dir=build-tsan
  # The desktop libraries are not built for the race checker.
  opts=(-DZT_TSAN=ON -DZT_SDL=OFF -DZT_BENCH=OFF)
fi
cmake -S . -B "$dir" -G Ninja "${opts[@]}" > /dev/null
ninja -C "$dir"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp:print_suppressions=0}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1}
wm="$PWD/scripts/with-openbox.sh"
cd "$dir"
# The real-window checks (SDL windows, GTK dialogs) need a display; without
# one they run on a virtual X server.
run=()
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run > /dev/null; then
  # -noreset: the server would otherwise refuse connections for a moment
  # each time its last client leaves, which concurrent tests run into.
  run=(xvfb-run -a -s "-screen 0 1024x768x24 -noreset")
fi
# Tests that type keys, move the pointer or read a window's pixels back run
# one at a time after the rest: without a window manager any other test's new
# window can take the keyboard focus or cover the window being read. They run
# twice: on the bare virtual display, and with openbox managing the windows,
# as on a player's desktop (frames, reparenting, pings).
serial='^(MovieProcess\.|EngineQuit\.(RealWindow|CloseAnswered|SignalEndsTheProcessWhileADialog)|DesktopProcess\.|ToolProcess\.|PresentXTest\.|SaverProcess\.|FullScreenX|InputXTest\.|MenuXTest\.|EngineDialog\.|WindowProcess\.|EditProcess\.)'
# Every group runs even after one fails, so a failure in the first does not
# hide the real-window checks; the failed names are listed together at the end.
failed=()
group() {
  rm -f Testing/Temporary/LastTestsFailed.log
  if "$@"; then return 0; fi
  if [ -s Testing/Temporary/LastTestsFailed.log ]; then
    while IFS= read -r line; do failed+=("$line"); done < Testing/Temporary/LastTestsFailed.log
  else
    failed+=("(a test group ended without a list of failures: $*)")
  fi
}
if [ "$dir" = build-asan ]; then
  # The desktop libraries (loaded at their first use) load and unload modules
  # whose allocations the leak checker can no longer name, so the checks that
  # run them inside the test process, and the real-window checks, run without it.
  desktop='^(Sdl|Gtk|ClipboardBackend\.Desktop)'
  group "${run[@]}" ctest --output-on-failure -j "$(nproc)" -E "$desktop|$serial"
  group env ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 "${run[@]}" ctest --output-on-failure -j "$(nproc)" -R "$desktop"
  group env ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 "${run[@]}" ctest --output-on-failure -j 1 -R "$serial"
  group env ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 "${run[@]}" "$wm" ctest --output-on-failure -j 1 -R "$serial"
else
  group "${run[@]}" ctest --output-on-failure -j "$(nproc)" -E "$serial"
  group "${run[@]}" ctest --output-on-failure -j 1 -R "$serial"
  group "${run[@]}" "$wm" ctest --output-on-failure -j 1 -R "$serial"
fi
if [ ${#failed[@]} -gt 0 ]; then
  echo "Failed in $dir:"
  printf '  %s\n' "${failed[@]}"
  exit 1
fi
