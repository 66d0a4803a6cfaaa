#!/usr/bin/env bash
# Runs a command on a private Xvfb display with its own D-Bus session and a notification daemon.
# Exits 77 (skipped) when Xvfb is not installed.
set -u
command -v Xvfb >/dev/null || { echo "SKIP: Xvfb is not installed"; exit 77; }
display=""
for n in $(seq 90 140); do
  if [[ ! -e /tmp/.X11-unix/X$n && ! -e /tmp/.X$n-lock ]]; then display=$n; break; fi
done
[[ -n "$display" ]] || { echo "no free display number"; exit 1; }
Xvfb ":$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null' EXIT
for _ in $(seq 100); do [[ -e /tmp/.X11-unix/X$display ]] && break; sleep 0.05; done
export DISPLAY=":$display"
unset WAYLAND_DISPLAY
if command -v dbus-run-session >/dev/null; then
  dbus-run-session -- bash -c 'command -v dunst >/dev/null && { dunst >/dev/null 2>&1 & sleep 0.3; }; exec "$@"' _ "$@"
else
  "$@"
fi
