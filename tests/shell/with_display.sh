#!/usr/bin/env bash
# Runs a command on a private Xvfb display with its own D-Bus session and a notification daemon.
# Xvfb picks a free display number itself (-displayfd), so parallel runs never share a display.
# Exits 77 (skipped) when Xvfb is not installed.
#
# TAMRIX_DISPLAY_SCREEN=WxHxD gives the display another screen than 1920x1080x24, for a test of how
# the windows fit a smaller one.
#
# TAMRIX_DISPLAY_ATTEMPTS=N runs a failed command again, up to N times in all, each time on a fresh
# display and bus. Only a test that drives the display server's synthetic key input asks for it: that
# input's delivery on a loaded machine is the server's, not the program's, and each failed attempt's
# output stays in the log.
set -u
command -v Xvfb >/dev/null || { echo "SKIP: Xvfb is not installed"; exit 77; }
here=$(dirname "$0")
xvfb=
trap '[[ -n "$xvfb" ]] && { kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; }' EXIT

run_on_a_display() {
  local number_file display code
  number_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 "${TAMRIX_DISPLAY_SCREEN:-1920x1080x24}" -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
  xvfb=$!
  # Xvfb writes its number once it accepts clients; a loaded machine can take long to start it, so the
  # wait ends with that number or with Xvfb's end, not after a fixed time.
  while [[ ! -s "$number_file" ]] && kill -0 "$xvfb" 2>/dev/null; do sleep 0.05; done
  display=$(tr -d '[:space:]' < "$number_file")
  rm -f "$number_file"
  if [[ -z "$display" ]]; then
    echo "Xvfb did not start"
    return 1
  fi
  (
    export DISPLAY=":$display"
    unset WAYLAND_DISPLAY
    # No accessibility bus: its synchronous calls can stall the event loop of a loaded machine, so
    # neither GTK nor the web views may start one (the session bus starts no service on demand).
    export NO_AT_BRIDGE=1 GTK_A11Y=none
    if command -v dbus-run-session >/dev/null; then
      # The notification daemon is up once its name is on the bus (or it has ended).
      dbus-run-session --config-file="$here/session-bus.conf" -- bash -c '
        if command -v dunst >/dev/null; then
          dunst >/dev/null 2>&1 &
          daemon=$!
          until gdbus wait --session --timeout 1 org.freedesktop.Notifications >/dev/null 2>&1 ||
            ! kill -0 $daemon 2>/dev/null; do :; done
        fi
        exec "$@"' _ "$@"
    else
      "$@"
    fi
  )
  code=$?
  kill $xvfb 2>/dev/null
  wait $xvfb 2>/dev/null
  xvfb=
  return $code
}

attempts=${TAMRIX_DISPLAY_ATTEMPTS:-1}
for attempt in $(seq "$attempts"); do
  run_on_a_display "$@"
  code=$?
  [[ $code -eq 0 || $code -eq 77 ]] && exit $code
  [[ $attempt -lt $attempts ]] && echo "with_display.sh: attempt $attempt of $attempts failed ($code); again on a fresh display"
done
exit $code
