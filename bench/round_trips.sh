#!/usr/bin/env bash
# How many network round trips each command costs: runs list, create, reset
# and delete against kestrel-sandbox on the demo seed, first without a delay,
# then with a one-way delay on every byte between kestrel and the sandbox
# (--link-delay), and prints per command the wall time at each and
#   round trips = (wall at the delay - wall without) / (2 x delay).
# Also shows the connections (CONNECT tunnels) and TLS handshakes, full and
# resumed, of the last run at the delay. `list-beta` lists a zone of three
# pages, whose page fetchers open more connections to the zone's server.
#
# Usage: bench/round_trips.sh [build-dir] [runs] [one-way-delay-ms]
#   build-dir  where kestrel and sandbox/kestrel-sandbox are built (default: build)
#   runs       runs of each command at each delay; the fastest counts (default: 5)
#   delay      the one-way delay in ms (default: 25, a 50 ms round trip)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${2:-5}
delay=${3:-25}
kestrel=$build/kestrel
sandbox_bin=$build/sandbox/kestrel-sandbox
admin=ada@acme.example

for f in "$kestrel" "$sandbox_bin"; do
  [[ -x $f ]] || { echo "missing $f (build kestrel and kestrel-sandbox first)" >&2; exit 1; }
done
command -v curl >/dev/null && command -v python3 >/dev/null ||
  { echo "needs curl and python3" >&2; exit 1; }

work=$(mktemp -d /tmp/kestrel-round-trips-XXXXXX)
sandbox_pid=
cleanup() {
  [[ -n $sandbox_pid ]] && kill "$sandbox_pid" 2>/dev/null && wait "$sandbox_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# start_sandbox <one-way delay ms>: (re)starts the sandbox on the demo seed;
# one state directory, so that the CA and the signing key (and with them the
# cached token) survive the restart.
start_sandbox() {
  if [[ -n $sandbox_pid ]]; then
    kill "$sandbox_pid" 2>/dev/null && wait "$sandbox_pid" 2>/dev/null || true
  fi
  mkdir -p "$work/state"
  "$sandbox_bin" --state-dir "$work/state" --no-request-log --link-delay "$1" \
    >"$work/sandbox.out" 2>"$work/sandbox.err" &
  sandbox_pid=$!
  for _ in $(seq 600); do
    grep -q '^export SSL_CERT_FILE=' "$work/sandbox.out" 2>/dev/null && break
    sleep 0.1
  done
  proxy=$(sed -n 's/^export HTTPS_PROXY=//p' "$work/sandbox.out")
  ca=$(sed -n 's/^export SSL_CERT_FILE=//p' "$work/sandbox.out")
  login_host=$(sed -n 's/^  login service: \([^,]*\),.*/\1/p' "$work/sandbox.out")
  [[ -n $proxy && -n $ca ]] || { echo "sandbox did not start:" >&2; cat "$work/sandbox.out" "$work/sandbox.err" >&2; exit 1; }
}

control() { curl -sS -X "$1" "$proxy/_sandbox/$2" ${3:+-H 'Content-Type: application/json' --data "$3"}; }

# Requests and handshakes of the last run, summed over the hosts:
# "requests full resumed".
tally() {
  control GET counters | python3 -c 'import json,sys
d = json.load(sys.stdin)
print(sum(v["handshakes"] for v in d.values()), sum(v["fullHandshakes"] for v in d.values()),
      sum(v["resumedHandshakes"] for v in d.values()), sum(v["connections"] for v in d.values()))'
}

start_sandbox 0
now=$(date +%s)
claims=$(printf '{"iss":"https://%s","user_name":"%s","scope":["zones.read"],"iat":%s,"exp":%s}' \
  "$login_host" "$admin" "$now" "$((now + 7200))")
token=$(control POST mint "{\"claims\":$claims}" | python3 -c 'import json,sys; print(json.load(sys.stdin)["token"])')
mkdir -p "$work/home/.tarvex-cli"
chmod 700 "$work/home/.tarvex-cli"
printf '%s' "$token" >"$work/home/.tarvex-cli/credentials"
chmod 600 "$work/home/.tarvex-cli/credentials"

# The commands, each as a name, its standard input and its arguments.
names=(list create reset delete list-beta)
declare -A input=(
  [list]=''
  [list-beta]=''
  [create]=$'bench-password-1\nbench-password-1\n'
  [reset]=$'bench-password-2\nbench-password-2\n'
  [delete]=''
)
declare -A args=(
  [list]='list --zone alpha'
  [list-beta]='list --zone beta'
  [create]='create --zone alpha --username bench-bot@acme.example'
  [reset]='reset --zone alpha --username build-bot@acme.example'
  [delete]='delete --zone alpha --username build-bot@acme.example'
)

# measure <name>: the fastest of `runs` runs, in seconds; each run starts
# from the seed, so that create and delete find what they expect.
declare -A wall tallies
measure() {
  local name=$1 best= start end t
  for _ in $(seq "$runs"); do
    control POST reset >/dev/null
    start=$(date +%s.%N)
    # shellcheck disable=SC2086
    printf '%s' "${input[$name]}" | env -i HOME="$work/home" HTTPS_PROXY="$proxy" \
      SSL_CERT_FILE="$ca" NO_COLOR=1 "$kestrel" ${args[$name]} >"$work/out" 2>"$work/err" ||
      { echo "failed: kestrel ${args[$name]}" >&2; cat "$work/out" "$work/err" >&2; exit 1; }
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    if [[ -z $best ]] || (($(echo "$t < $best" | bc -l))); then best=$t; fi
  done
  echo "$best"
}

for d in 0 "$delay"; do
  start_sandbox "$d"
  for name in "${names[@]}"; do
    wall[$name@$d]=$(measure "$name")
    tallies[$name@$d]=$(tally)
  done
done

printf '%-9s %10s %10s %12s %11s %7s %8s\n' command wall_0ms "wall_${delay}ms" round_trips connections full resumed
for name in "${names[@]}"; do
  read -r _ full resumed connections <<<"${tallies[$name@$delay]}"
  printf '%-9s %10.3f %10.3f %12.1f %11s %7s %8s\n' "$name" "${wall[$name@0]}" "${wall[$name@$delay]}" \
    "$(echo "(${wall[$name@$delay]} - ${wall[$name@0]}) / (2 * $delay / 1000)" | bc -l)" \
    "$connections" "$full" "$resumed"
done
