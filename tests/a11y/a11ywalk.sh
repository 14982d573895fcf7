#!/usr/bin/env bash
# The accessibility walk: Xvfb on a free display and a session bus of its own (the accessibility
# bus and its registry start on demand from it), then a11ywalk.py with the tour program.
set -euo pipefail
tour=$1
here=$(cd "$(dirname "$0")" && pwd)
run=$(mktemp -d)
xvfb=
cleanup() {
  [[ -n "$xvfb" ]] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$run"
}
trap cleanup EXIT

# Xvfb writes the number of the display it took once it accepts clients. -noreset: else the server
# resets whenever its last client leaves and refuses new connections meanwhile.
Xvfb -displayfd 3 -noreset -screen 0 1600x1100x24 -nolisten tcp 3>"$run/display" 2>"$run/xvfb.log" &
xvfb=$!
for ((i = 0; i < 300; i++)); do
  [[ -s "$run/display" ]] && break
  kill -0 "$xvfb" 2>/dev/null || { cat "$run/xvfb.log" >&2; exit 1; }
  sleep 0.1
done
[[ -s "$run/display" ]] || { echo "a11ywalk: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$run/display")"
export XDG_RUNTIME_DIR="$run"
# pyatspi is a Debian package: the system's own Python, whatever else comes first on PATH.
dbus-run-session -- /usr/bin/python3 "$here/a11ywalk.py" "$tour"
