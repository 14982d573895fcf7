#!/usr/bin/env bash
# Builds the client and kvn-devserver, starts kvn-devserver (the development stand-in for the
# KVN-Server) with the demo customers, says how to log in, then runs the client. Without a
# display the client runs under Xvfb. Safe to run again: the demo server keeps its key, accounts
# and customers in its data folder, so the client's trust and login stay valid.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
build=${KVN_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target kvnclient kvn-devserver kvn-sign

client="$build/src/app/kvnclient"
data=${KVN_DEMO_DATA:-${XDG_DATA_HOME:-$HOME/.local/share}/kvn-devserver-demo}
port=${KVN_DEMO_PORT:-8780}
out=$(mktemp)

# KVN_DEMO_TFA=all makes a fresh data folder's policy ask everyone for a second factor.
extra=()
[[ -n "${KVN_DEMO_TFA:-}" ]] && extra+=(--tfa "$KVN_DEMO_TFA")
# KVN_DEMO_ZK=init lets the credential vault wait for an administrator to set zero knowledge up
# (off and none also work); a vault already switched on stays on.
[[ -n "${KVN_DEMO_ZK:-}" ]] && extra+=(--zk "$KVN_DEMO_ZK")

"$build/devserver/kvn-devserver" --port "$port" --data "$data" --control-port 0 "${extra[@]}" >"$out" 2>&1 </dev/null &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -f "$out"' EXIT

# The control port is the last start line.
for _ in $(seq 100); do
  grep -q '^control ' "$out" && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q '^control ' "$out"; then
  cat "$out"
  echo "run-demo: kvn-devserver did not start (is port $port taken? set KVN_DEMO_PORT)" >&2
  exit 1
fi
value() { sed -n "s/^$1 //p" "$out" | head -n 1; }
url=$(value listening)
code=$(value 'setup code' | cut -d' ' -f1)

# A client without settings starts with the demo server's address filled in.
ini="$build/src/app/kvnclient.ini"
[[ -e "$ini" ]] || printf '[Server]\nUrl=%s\n' "$url" >"$ini"

# The demo's publisher: a key pair made once in the data folder; the demo client trusts its public
# key for self-updates ([Update] PublisherKey, the other settings kept as they are).
[[ -e "$data/publisher.key" ]] || "$build/tools/kvn-sign" keygen "$data/publisher.key" >"$data/publisher.pub"
publisher=$(cat "$data/publisher.pub")
awk -v key="$publisher" '
  { line = $0; sub(/\r$/, "", line) }
  line ~ /^\[/ { if (update && !done) { print "PublisherKey=" key; done = 1 } update = (line == "[Update]") }
  update && line ~ /^PublisherKey=/ { if (!done) print "PublisherKey=" key; done = 1; next }
  { print }
  END { if (!done) { if (!update) print "[Update]"; print "PublisherKey=" key } }' "$ini" >"$ini.new"
mv "$ini.new" "$ini"

echo
echo "kvn-devserver (development stand-in for the KVN-Server) is running:"
echo "  server address   $url"
echo "  fingerprint      $(value fingerprint)   (the client asks you to confirm it)"
echo "  data folder      $data"
echo "  publisher key    $publisher (publisher.key there signs client builds)"
if [[ -n "$code" ]]; then
  echo "  first login      the client offers the first-time set-up: enter the set-up code"
  echo "                   $code and choose the administrator's name and password"
else
  echo "  login            with an account made on an earlier run (to start afresh, remove the"
  echo "                   data folder and the client's [Known] entry for this address)"
fi
echo "  demo customers   Autohaus Berger, Praxis Dr. Lange, Hotel Seeblick (connected), two more,"
echo "                   and a pairing request from Bäckerei Sommer"
echo "  control          JSON lines on $(value control) after a first line with the token"
echo "                   $(value control-token), e.g. {\"cmd\":\"pair\",\"customer\":\"Neu GmbH\"}"
echo

# A self-update starts the new build from the same path and ends the old one: the demo server
# (and Xvfb) stay while a client of that path still runs.
exe=$(realpath "$client")
run_client='"$0" "$@"; while pgrep -f -x -- "$0" >/dev/null; do sleep 1; done'
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "run-demo: no display, starting the client under Xvfb"
  # -noreset: the self-update's new build connects as the old one leaves; a server that resets
  # when its last client goes would refuse it meanwhile.
  xvfb-run -a -s "-noreset -screen 0 1600x900x24" bash -c "$run_client" "$exe" "$@"
else
  bash -c "$run_client" "$exe" "$@"
fi
