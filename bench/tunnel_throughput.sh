#!/usr/bin/env bash
# Tunnel throughput: one large download of the demo target's /bytes/N with curl, directly from its
# web server, through the protocol client's local port (ws and wss to an in-process kvn-devserver)
# and through `ssh -L` to a private OpenSSH server, all on 127.0.0.1 only. Prints the median MB/s
# (10^6 bytes per second) of each path and the ratios; the goal is a tunnel at least as fast as
# ssh -L. With two cores shared by all ends, the CPU time a path costs per GiB (also printed)
# decides much of it. Every download's byte count is checked, and each path's content once by SHA-256.
#
# Needs root (sshd). Installs curl and OpenSSH with apt-get when they are missing: they serve this
# benchmark only. Everything it starts is ended and its temp folder removed, also on failure.
#
# Usage: bench/tunnel_throughput.sh [--build-dir DIR] [--runs N] [--bytes N]
#   --build-dir DIR  Release build with the benchmarks, configured and built here as needed
#                    (default: build-throughput)
#   --runs N         timed downloads per path (default 3)
#   --bytes N        bytes per download (default 268435456 = 256 MiB)
set -euo pipefail
cd "$(dirname "$0")/.."

build="build-throughput"
runs=3
bytes=268435456
usage() {
  echo "usage: $0 [--build-dir DIR] [--runs 1-99] [--bytes N]" >&2
  exit 2
}
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || usage
  case "$1" in
    --build-dir) build=$2 ;;
    --runs) runs=$2 ;;
    --bytes) bytes=$2 ;;
    *) usage ;;
  esac
  shift 2
done
[[ $runs =~ ^[1-9][0-9]?$ && $bytes =~ ^[1-9][0-9]{0,10}$ ]] || usage
[ "$(id -u)" = 0 ] || { echo "run as root: the private sshd needs it" >&2; exit 2; }

# --- tools -------------------------------------------------------------------------------------
missing=()
command -v curl >/dev/null || missing+=(curl)
command -v ssh >/dev/null && command -v ssh-keygen >/dev/null || missing+=(openssh-client)
[ -x /usr/sbin/sshd ] || missing+=(openssh-server)
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing ${missing[*]} with apt-get (for this benchmark only)"
  # The package must not start a system-wide sshd: only the private one below runs.
  guard=""
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' >/usr/sbin/policy-rc.d
    chmod 755 /usr/sbin/policy-rc.d
    guard=1
  fi
  status=0
  log=$( (apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}") 2>&1) ||
    status=$?
  [ -z "$guard" ] || rm -f /usr/sbin/policy-rc.d
  [ "$status" = 0 ] || { echo "$log" >&2; echo "apt-get install ${missing[*]} failed" >&2; exit 1; }
fi

# --- build -------------------------------------------------------------------------------------
fresh=()
[ -f "$build/CMakeCache.txt" ] || fresh=(-G Ninja -DKVN_BUILD_GUI=OFF -DKVN_BUILD_TESTS=OFF)
log=$(cmake -S . -B "$build" "${fresh[@]}" -DCMAKE_BUILD_TYPE=Release -DKVN_BUILD_BENCH=ON 2>&1 &&
  cmake --build "$build" --target tunnelhold -j2 2>&1) || { echo "$log" >&2; exit 1; }
hold="$build/bench/tunnelhold"

# --- clean-up ----------------------------------------------------------------------------------
tmp=$(mktemp -d /tmp/kvn-tunnel-throughput.XXXXXX)
pids=()
stop() {  # TERM, then KILL after 10 s
  kill "$1" 2>/dev/null || return 0
  for _ in $(seq 100); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
cleanup() {  # last started first: ssh before sshd
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do stop "${pids[$i]}"; done
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() {
  echo "tunnel_throughput: $*" >&2
  exit 1
}
port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
free_port() {
  local port
  for _ in $(seq 50); do
    port=$((20000 + RANDOM % 30000))
    port_open "$port" || { echo "$port"; return 0; }
  done
  fail "no free port found"
}
# wait_for SECONDS PID COMMAND...: until COMMAND succeeds; fails when PID ends or time runs out.
wait_for() {
  local seconds=$1 pid=$2
  shift 2
  for _ in $(seq $((seconds * 10))); do
    "$@" && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# --- tunnel helpers: client + kvn-devserver, ws and wss ----------------------------------------
start_hold() {  # name, then tunnelhold options
  local name=$1
  shift
  mkdir "$tmp/$name"
  "$hold" --data "$tmp/$name/data" --first-port "$(free_port)" "$@" >"$tmp/$name/out" 2>"$tmp/$name/err" &
  pids+=($!)
  wait_for 60 $! grep -qsx ready "$tmp/$name/out" || fail "tunnelhold $name: $(cat "$tmp/$name/err")"
}
value() { awk -v key="$1" '$1 == key { print $2 }' "$tmp/$2/out"; }
start_hold ws --sha256 "$bytes"
start_hold wss --tls
direct=$(value direct ws)
expected=$(value sha256 ws)

# --- private sshd and ssh -L to the target's web server ----------------------------------------
ssh-keygen -q -t ed25519 -N "" -C kvn-bench-host -f "$tmp/host_key"
ssh-keygen -q -t ed25519 -N "" -C kvn-bench-user -f "$tmp/user_key"
cp "$tmp/user_key.pub" "$tmp/authorized_keys"
sshport=$(free_port)
echo "[127.0.0.1]:$sshport $(cat "$tmp/host_key.pub")" >"$tmp/known_hosts"
cat >"$tmp/sshd_config" <<EOF
ListenAddress 127.0.0.1
Port $sshport
HostKey $tmp/host_key
PidFile $tmp/sshd.pid
AuthorizedKeysFile $tmp/authorized_keys
AuthenticationMethods publickey
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
PermitRootLogin prohibit-password
AllowUsers root
# The keys live below /tmp, which is world-writable.
StrictModes no
AllowTcpForwarding local
PermitOpen 127.0.0.1:$direct
AllowAgentForwarding no
AllowStreamLocalForwarding no
X11Forwarding no
PermitTTY no
EOF
mkdir -p /run/sshd  # privilege separation directory
/usr/sbin/sshd -t -f "$tmp/sshd_config" || fail "sshd does not accept its configuration"
/usr/sbin/sshd -D -e -f "$tmp/sshd_config" 2>"$tmp/sshd.log" &
pids+=($!)
wait_for 10 $! port_open "$sshport" || fail "sshd did not start: $(cat "$tmp/sshd.log")"

sshlocal=$(free_port)
ssh -F /dev/null -N -v -E "$tmp/ssh.log" -p "$sshport" -i "$tmp/user_key" -o IdentitiesOnly=yes \
  -o BatchMode=yes -o StrictHostKeyChecking=yes -o UserKnownHostsFile="$tmp/known_hosts" \
  -o GlobalKnownHostsFile=/dev/null -o ExitOnForwardFailure=yes \
  -L "127.0.0.1:$sshlocal:127.0.0.1:$direct" root@127.0.0.1 &
pids+=($!)
wait_for 20 $! port_open "$sshlocal" || fail "ssh -L did not start: $(tail -5 "$tmp/ssh.log")"
cipher=$(sed -n 's/.*kex: server->client cipher: \([^ ]*\).*/\1/p' "$tmp/ssh.log" | head -1)

# --- downloads ---------------------------------------------------------------------------------
names=(direct "tunnel ws" "tunnel wss" "ssh -L")
ports=("$direct" "$(value tunnel ws)" "$(value tunnel wss)" "$sshlocal")
# The processes each path runs through (the ws holder also serves the target's web server).
procs=("${pids[0]}" "${pids[0]}" "${pids[1]}" "${pids[0]} ${pids[2]} ${pids[3]}")

# CPU time (user + system, in clock ticks) used so far by the given processes and their descendants.
children() { awk -v parent="$1" '$4 == parent { print $1 }' /proc/[0-9]*/stat 2>/dev/null; }
family() {
  local pid
  for pid in "$@"; do
    echo "$pid"
    family $(children "$pid")
  done
}
cpu_ticks() {
  local total=0 pid
  for pid in $(family "$@"); do
    [ -r "/proc/$pid/stat" ] && total=$((total + $(awk '{ print $14 + $15 }' "/proc/$pid/stat" 2>/dev/null || echo 0)))
  done
  echo "$total"
}
hz=$(getconf CLK_TCK)
url() { echo "http://127.0.0.1:$1/bytes/$bytes"; }

for i in "${!names[@]}"; do
  sum=$(curl -sS --max-time 300 "$(url "${ports[$i]}")" | sha256sum | cut -d' ' -f1) ||
    fail "${names[$i]}: download failed"
  [ "$sum" = "$expected" ] || fail "${names[$i]}: content differs from the pattern"
done

declare -A speeds cpus
for run in $(seq "$runs"); do
  for i in "${!names[@]}"; do  # paths take turns so a slow moment of the machine hits all alike
    before=$(cpu_ticks ${procs[$i]})
    read -r code size seconds < <(curl -sS --max-time 300 -o /dev/null \
      -w '%{http_code} %{size_download} %{time_total}\n' "$(url "${ports[$i]}")") ||
      fail "${names[$i]}: download failed"
    after=$(cpu_ticks ${procs[$i]})
    [[ $code == 200 && $size == "$bytes" ]] || fail "${names[$i]}: HTTP $code with $size of $bytes bytes"
    speeds[$i]+=" $(awk -v b="$size" -v s="$seconds" 'BEGIN { printf "%.1f", b / s / 1e6 }')"
    cpus[$i]+=" $(awk -v t=$((after - before)) -v hz="$hz" -v b="$size" 'BEGIN { printf "%.2f", t / hz / (b / 1073741824) }')"
  done
  echo "run $run of $runs done" >&2
done

median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
declare -A med
echo
echo "$bytes bytes per download, $runs runs per path, 127.0.0.1; ssh cipher: ${cipher:-unknown}"
# Other work on the machine takes cores from every path, the tunnel's three busy threads most.
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
# CPU: seconds per GiB of the path's own processes (web server, tunnel or ssh ends; curl not counted).
printf '%-12s %12s %10s   %s\n' path "median MB/s" "CPU s/GiB" "runs (MB/s)"
for i in "${!names[@]}"; do
  med[$i]=$(median <<<"${speeds[$i]}")
  printf '%-12s %12s %10s  %s\n' "${names[$i]}" "${med[$i]}" "$(median <<<"${cpus[$i]}")" "${speeds[$i]}"
done
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
for i in 1 2; do
  echo "${names[$i]}: tunnel/direct $(ratio "${med[$i]}" "${med[0]}"), tunnel/ssh $(ratio "${med[$i]}" "${med[3]}")"
done
