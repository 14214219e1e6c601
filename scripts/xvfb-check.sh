#!/bin/sh
# Runs the real-window checks (SDL windows, GTK dialogs) on a virtual X
# display and saves a screenshot of the error dialog over a game window.
# Usage: scripts/xvfb-check.sh [build folder] [screenshot.png]
set -eu
build=${1:-build}
shot=${2:-$build/xvfb-check.png}
if ! command -v xvfb-run >/dev/null; then
  echo "xvfb-run is missing (apt-get install xvfb xauth)" >&2
  exit 1
fi
rm -f "$shot"
xvfb-run -a -s "-screen 0 1024x768x24" env ZT_SCREENSHOT="$shot" \
  "$build/test_platform" --gtest_filter='Sdl*:Gtk*'
if [ -f "$shot" ]; then
  echo "screenshot: $shot"
else
  echo "no screenshot was taken" >&2
  exit 1
fi
