#!/usr/bin/env bash
# Builds the client and starts it. Without a display it runs under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
build=${KVN_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target kvnclient

client="$build/src/app/kvnclient"
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "run-demo: no display, starting the client under Xvfb"
  exec xvfb-run -a -s "-screen 0 1600x900x24" "$client" "$@"
fi
exec "$client" "$@"
