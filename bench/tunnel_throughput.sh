#!/usr/bin/env bash
# Tunnel throughput and CPU per byte: one large download of the demo target's /bytes/N with curl,
# directly from its web server, through the local port of the real command line client (`kvn
# forward`, its own process, the same protocol client as the desktop program) logged in to a
# kvn-devserver process over ws and over wss, and through `ssh -L` to a private OpenSSH server, all
# on 127.0.0.1 only. Prints per path the median MB/s (10^6 bytes per second) and the CPU seconds
# per GiB (user + system time from /proc/PID/stat) of the technician's side (kvn or ssh) and of
# the server's side (kvn-devserver, or sshd with its children plus the target's web server), then
# the ratios of the tunnels to ssh -L. Every download's byte count is checked, and each path's
# content once by SHA-256 against the pattern the target serves.
#
# Needs root (sshd). Installs curl and OpenSSH (and linux-perf and strace for --profile) with
# apt-get when they are missing: they serve this benchmark only. Everything it starts is ended and
# its temp folder removed, also on failure.
#
# Usage: bench/tunnel_throughput.sh [--build-dir DIR] [--runs N] [--bytes N] [--cpus LIST]
#                                   [--profile DIR]
#   --build-dir DIR  build with kvn and kvn-devserver (default: build, the test command's); a
#                    missing one is configured as the test command does, an existing one is kept
#                    as it is (a Release build dir works as well)
#   --runs N         timed downloads per path (default 5)
#   --bytes N        bytes per download (default 1073741824 = 1 GiB: CPU time counts in 10 ms
#                    ticks, 0.01 s per GiB)
#   --cpus LIST      run every process (servers, clients, curl) on these cores only (taskset -c),
#                    e.g. 0,1 for a machine of two cores such as CI's
#   --profile DIR    after the timed runs, per tunnel path and for ssh: one download of four
#                    times the bytes under `perf record -e cpu-clock -g` of the client process
#                    (DIR/PATH.perf.txt, the top functions; DIR/PATH.perf.data stays for perf
#                    report) and one under `strace -c -f` (DIR/PATH.strace.txt, and the system
#                    calls per MiB in DIR/PATH.strace-per-mib.txt)
set -euo pipefail
cd "$(dirname "$0")/.."

build="build"
runs=5
bytes=1073741824
cpus=""
profile=""
usage() {
  echo "usage: $0 [--build-dir DIR] [--runs 1-99] [--bytes N] [--cpus LIST] [--profile DIR]" >&2
  exit 2
}
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || usage
  case "$1" in
    --build-dir) build=$2 ;;
    --runs) runs=$2 ;;
    --bytes) bytes=$2 ;;
    --cpus) cpus=$2 ;;
    --profile) profile=$2 ;;
    *) usage ;;
  esac
  shift 2
done
[[ $runs =~ ^[1-9][0-9]?$ && $bytes =~ ^[1-9][0-9]{0,10}$ ]] || usage
[[ -z $cpus || $cpus =~ ^[0-9]+([,-][0-9]+)*$ ]] || usage
[ "$(id -u)" = 0 ] || { echo "run as root: the private sshd needs it" >&2; exit 2; }

# --- tools -------------------------------------------------------------------------------------
missing=()
command -v curl >/dev/null || missing+=(curl)
command -v ssh >/dev/null && command -v ssh-keygen >/dev/null || missing+=(openssh-client)
[ -x /usr/sbin/sshd ] || missing+=(openssh-server)
if [ -n "$profile" ]; then
  command -v perf >/dev/null || missing+=(linux-perf)
  command -v strace >/dev/null || missing+=(strace)
fi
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
if [ ! -f "$build/CMakeCache.txt" ]; then  # as scripts/test.sh configures it
  log=$(cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
    -DKVN_BUILD_BENCH=ON 2>&1) || { echo "$log" >&2; exit 1; }
fi
log=$(cmake --build "$build" --target kvn kvn-devserver -j2 2>&1) || { echo "$log" >&2; exit 1; }
buildtype=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
kvn=$(realpath "$build/src/app/kvn")
devserver=$(realpath "$build/devserver/kvn-devserver")
pin=()
[ -z "$cpus" ] || pin=(taskset -c "$cpus")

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
cleanup() {  # last started first: clients before their servers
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
    port=$((20000 + RANDOM % 12000))  # below the ephemeral ports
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

# --- kvn-devserver and kvn forward, ws and wss, each its own process -----------------------------
customer="Autohaus Berger"
target="PBX"
line_value() { sed -n "s/^$1 //p" "$2" | head -1; }
# control NAME JSON: one control line to that server; prints the reply.
control() {
  local out="$tmp/$1/server.out" reply
  exec 3<>"/dev/tcp/127.0.0.1/$(line_value control "$out" | sed 's/.*://')"
  printf '%s\n%s\n' "$(line_value control-token "$out")" "$2" >&3
  read -r reply <&3
  exec 3<&-
  echo "$reply"
}
json_value() { sed -n "s/.*\"$1\":\"\{0,1\}\([^\",}]*\).*/\1/p" <<<"$2"; }
declare -A server_pid client_pid tunnel_port target_port
start_tunnel() {  # name, then kvn-devserver options
  local name=$1 dir="$tmp/$1" password reply url
  shift
  mkdir -p "$dir/home"
  "${pin[@]}" "$devserver" --port 0 --control-port 0 --pbkdf2-iterations 1000 --data "$dir/data" "$@" \
    </dev/null >"$dir/server.out" 2>"$dir/server.err" &
  pids+=($!)
  server_pid[$name]=$!
  wait_for 60 $! grep -qs '^control ' "$dir/server.out" || fail "kvn-devserver $name: $(cat "$dir/server.err")"
  url=$(line_value listening "$dir/server.out" | cut -d' ' -f1)
  password=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')
  reply=$(control "$name" "{\"cmd\":\"account\",\"user\":\"bench\",\"role\":\"admin\",\"pass\":\"$password\"}")
  [[ $reply == *'"ok":true'* ]] || fail "kvn-devserver $name: no account: $reply"
  reply=$(control "$name" "{\"cmd\":\"target-port\",\"customer\":\"$customer\",\"target\":\"$target\"}")
  target_port[$name]=$(json_value port "$reply")
  [ -n "${target_port[$name]}" ] || fail "kvn-devserver $name: no target port: $reply"
  # The client keeps its settings, device key and port memory in the temp folder.
  export XDG_CONFIG_HOME="$dir/home/config" XDG_DATA_HOME="$dir/home/data"
  "$kvn" login "$url" --user bench --password-stdin --fingerprint "$(line_value fingerprint "$dir/server.out")" \
    --ini "$dir/kvnclient.ini" <<<"$password" >"$dir/login.out" 2>&1 || fail "kvn login $name: $(cat "$dir/login.out")"
  # Local ports from a range of their own: other programs may hold the default one.
  grep -q '^\[Server\]' "$dir/kvnclient.ini" || echo '[Server]' >>"$dir/kvnclient.ini"
  sed -i "/^\[Server\]/a FirstPort=$(free_port)" "$dir/kvnclient.ini"
  KVN_PASSWORD=$password "${pin[@]}" "$kvn" forward "$customer" "$target" --ini "$dir/kvnclient.ini" \
    </dev/null >"$dir/forward.out" 2>"$dir/forward.err" &
  pids+=($!)
  client_pid[$name]=$!
  wait_for 60 $! grep -qs "^$customer	$target	http://127.0.0.1:" "$dir/forward.out" ||
    fail "kvn forward $name: $(cat "$dir/forward.err")"
  tunnel_port[$name]=$(sed -n "s|^$customer	$target	http://127.0.0.1:||p" "$dir/forward.out" | head -1)
  unset XDG_CONFIG_HOME XDG_DATA_HOME
}
start_tunnel ws
start_tunnel wss --tls
direct=${target_port[ws]}

# --- private sshd and ssh -L to the ws server's target -----------------------------------------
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
"${pin[@]}" /usr/sbin/sshd -D -e -f "$tmp/sshd_config" 2>"$tmp/sshd.log" &
pids+=($!)
sshd_pid=$!
wait_for 10 $! port_open "$sshport" || fail "sshd did not start: $(cat "$tmp/sshd.log")"

sshlocal=$(free_port)
"${pin[@]}" ssh -F /dev/null -N -v -E "$tmp/ssh.log" -p "$sshport" -i "$tmp/user_key" -o IdentitiesOnly=yes \
  -o BatchMode=yes -o StrictHostKeyChecking=yes -o UserKnownHostsFile="$tmp/known_hosts" \
  -o GlobalKnownHostsFile=/dev/null -o ExitOnForwardFailure=yes \
  -L "127.0.0.1:$sshlocal:127.0.0.1:$direct" root@127.0.0.1 &
pids+=($!)
ssh_pid=$!
wait_for 20 $! port_open "$sshlocal" || fail "ssh -L did not start: $(tail -5 "$tmp/ssh.log")"
cipher=$(sed -n 's/.*kex: server->client cipher: \([^ ]*\).*/\1/p' "$tmp/ssh.log" | head -1)

# --- downloads ---------------------------------------------------------------------------------
names=(direct "tunnel ws" "tunnel wss" "ssh -L")
files=(direct tunnel-ws tunnel-wss ssh)
ports=("$direct" "${tunnel_port[ws]}" "${tunnel_port[wss]}" "$sshlocal")
# The technician's side of each path, and the server's side (always with the target's web server).
clients=("" "${client_pid[ws]}" "${client_pid[wss]}" "$ssh_pid")
servers=("${server_pid[ws]}" "${server_pid[ws]}" "${server_pid[wss]}" "$sshd_pid ${server_pid[ws]}")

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
per_gib() { awk -v t="$1" -v hz="$hz" -v b="$bytes" 'BEGIN { printf "%.3f", t / hz / (b / 1073741824) }'; }

# The 62 digits and letters the target repeats.
expected=$(set +o pipefail; yes 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz | tr -d '\n' |
  head -c "$bytes" | sha256sum | cut -d' ' -f1)
for i in "${!names[@]}"; do
  sum=$("${pin[@]}" curl -sS --max-time 300 "$(url "${ports[$i]}")" | sha256sum | cut -d' ' -f1) ||
    fail "${names[$i]}: download failed"
  [ "$sum" = "$expected" ] || fail "${names[$i]}: content differs from the pattern"
done

declare -A speeds ccpus scpus
for run in $(seq "$runs"); do
  for i in "${!names[@]}"; do  # paths take turns so a slow moment of the machine hits all alike
    cbefore=$(cpu_ticks ${clients[$i]})
    sbefore=$(cpu_ticks ${servers[$i]})
    read -r code size seconds < <("${pin[@]}" curl -sS --max-time 300 -o /dev/null \
      -w '%{http_code} %{size_download} %{time_total}\n' "$(url "${ports[$i]}")") ||
      fail "${names[$i]}: download failed"
    cafter=$(cpu_ticks ${clients[$i]})
    safter=$(cpu_ticks ${servers[$i]})
    [[ $code == 200 && $size == "$bytes" ]] || fail "${names[$i]}: HTTP $code with $size of $bytes bytes"
    speeds[$i]+=" $(awk -v b="$size" -v s="$seconds" 'BEGIN { printf "%.1f", b / s / 1e6 }')"
    ccpus[$i]+=" $(per_gib $((cafter - cbefore)))"
    scpus[$i]+=" $(per_gib $((safter - sbefore)))"
  done
  echo "run $run of $runs done" >&2
done

median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
declare -A mbs mcpu
echo
echo "$bytes bytes per download, $runs runs per path, 127.0.0.1; $buildtype build in $build; ssh cipher: ${cipher:-unknown}"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores${cpus:+; every process on cores $cpus}"
# CPU s/GiB: the technician's side (kvn forward, ssh) and the server's side (kvn-devserver; sshd
# with its children and the target's web server); curl is not counted.
printf '%-12s %12s %16s %16s   %s\n' path "median MB/s" "client CPU s/GiB" "server CPU s/GiB" "runs (MB/s)"
for i in "${!names[@]}"; do
  mbs[$i]=$(median <<<"${speeds[$i]}")
  mcpu[$i]=$(median <<<"${ccpus[$i]}")
  client=${mcpu[$i]}
  [ -n "${clients[$i]}" ] || client="-"
  printf '%-12s %12s %16s %16s  %s\n' "${names[$i]}" "${mbs[$i]}" "$client" "$(median <<<"${scpus[$i]}")" "${speeds[$i]}"
done
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b > 0) ? a / b : 0 }'; }
for i in 1 2; do
  echo "${names[$i]}: client CPU per GiB / ssh's $(ratio "${mcpu[$i]}" "${mcpu[3]}"), MB/s / ssh's" \
    "$(ratio "${mbs[$i]}" "${mbs[3]}"), MB/s / direct $(ratio "${mbs[$i]}" "${mbs[0]}")"
done

# --- profiles of the client processes ------------------------------------------------------------
[ -n "$profile" ] || exit 0
mkdir -p "$profile"
# Four downloads' worth of bytes under the profiler, so that the figures rest on enough samples.
profiled=$((bytes * 4))
[ "$profiled" -le 68719476736 ] || profiled=68719476736
# watched URL COMMAND...: one download of URL while COMMAND, started before it, watches the client;
# COMMAND then gets SIGINT and is waited for.
watched() {
  local url=$1 watcher
  shift
  "$@" &
  watcher=$!
  sleep 0.5
  "${pin[@]}" curl -sS --max-time 300 -o /dev/null "$url" || fail "$url: download failed"
  kill -INT "$watcher"
  wait "$watcher" || true
}
for i in 1 2 3; do
  pid=${clients[$i]}
  out="$profile/${files[$i]}"
  big="http://127.0.0.1:${ports[$i]}/bytes/$profiled"
  watched "$big" perf record -q -e cpu-clock -F 4999 -g -p "$pid" -o "$out.perf.data" 2>"$out.perf.log"
  perf report -i "$out.perf.data" --no-children --sort dso,symbol --percent-limit 0.5 --stdio -g none \
    2>/dev/null | sed 's/ *$//' >"$out.perf.txt" || true
  # Every thread of the client, also those of its TLS or tunnel work.
  attach=()
  for task in /proc/"$pid"/task/*; do attach+=(-p "${task##*/}"); done
  watched "$big" strace -c -f -o "$out.strace.txt" "${attach[@]}" 2>/dev/null
  # strace -c: "% time, seconds, usecs/call, calls, [errors,] syscall" per line, then "total".
  mib=$(awk -v b="$profiled" 'BEGIN { print b / 1048576 }')
  {
    awk -v mib="$mib" '$NF == "total" { printf "%s calls in all: %.1f per MiB\n", $4, $4 / mib }' "$out.strace.txt"
    awk -v mib="$mib" '$1 ~ /^[0-9.]+$/ && $NF != "total" { printf "  %-16s %8.1f per MiB\n", $NF, $4 / mib }' \
      "$out.strace.txt" | sort -k2 -g -r
  } >"$out.strace-per-mib.txt"
  echo "${names[$i]}: $(head -1 "$out.strace-per-mib.txt"); perf top:"
  grep -v '^#' "$out.perf.txt" | grep . | head -12
done
