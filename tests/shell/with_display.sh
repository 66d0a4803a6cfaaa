#!/usr/bin/env bash
# Runs a command on a private Xvfb display with its own D-Bus session and a notification daemon.
# Xvfb picks a free display number itself (-displayfd), so parallel runs never share a display.
# Exits 77 (skipped) when Xvfb is not installed.
set -u
command -v Xvfb >/dev/null || { echo "SKIP: Xvfb is not installed"; exit 77; }
number_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -f "$number_file"' EXIT
for _ in $(seq 200); do [[ -s "$number_file" ]] && break; sleep 0.05; done
display=$(tr -d '[:space:]' < "$number_file")
[[ -n "$display" ]] || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=":$display"
unset WAYLAND_DISPLAY
# No accessibility bus: its synchronous calls can stall the event loop of a loaded machine.
export NO_AT_BRIDGE=1 GTK_A11Y=none
if command -v dbus-run-session >/dev/null; then
  dbus-run-session -- bash -c 'command -v dunst >/dev/null && { dunst >/dev/null 2>&1 & sleep 0.3; }; exec "$@"' _ "$@"
else
  "$@"
fi
