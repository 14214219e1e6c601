#!/usr/bin/env bash
# Runs a command on $DISPLAY with openbox managing its windows, so the
# real-window tests also meet what a player's desktop does: frames around
# windows, reparenting, focus and pings. The command starts only once openbox
# has announced itself on the root window (_NET_SUPPORTING_WM_CHECK).
#   scripts/with-openbox.sh ctest -R ...
set -uo pipefail
if [ -z "${DISPLAY:-}" ]; then
  echo "with-openbox: no DISPLAY" >&2
  exit 2
fi
# A desktop that already has a window manager is used as it is.
if xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null | grep -q 'window id'; then
  exec "$@"
fi
log=$(mktemp /tmp/zt-openbox.XXXXXX)
# openbox's own settings, less its Alt+Space: the engine offers its system
# menu items on that key, and the window manager would take it first.
cfg=$(mktemp /tmp/zt-openbox-rc.XXXXXX.xml)
if [ -r /etc/xdg/openbox/rc.xml ]; then
  sed '/<keybind key="A-space">/,/<\/keybind>/d' /etc/xdg/openbox/rc.xml > "$cfg"
  openbox --sm-disable --config-file "$cfg" > "$log" 2>&1 &
else
  openbox --sm-disable > "$log" 2>&1 &
fi
wm=$!
# A loaded machine starts openbox slowly: wait for it, with a ceiling of
# minutes, and give up only when it has ended or the ceiling is reached.
ready=0
for _ in $(seq 1 1200); do
  if ! kill -0 "$wm" 2> /dev/null; then break; fi
  if xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null | grep -q 'window id'; then
    ready=1
    break
  fi
  sleep 0.25
done
if [ "$ready" != 1 ]; then
  echo "with-openbox: openbox did not start:" >&2
  cat "$log" >&2
  kill "$wm" 2> /dev/null
  rm -f "$log" "$cfg"
  exit 2
fi
"$@"
status=$?
kill "$wm" 2> /dev/null
wait "$wm" 2> /dev/null
rm -f "$log" "$cfg"
exit $status
