#!/usr/bin/env bash
# Lists sandbox zones of 10,000 and 100,000 users with the real kestrel binary
# and, side by side, fetches the same pages with one curl process over one
# connection: the floor for the same requests; the listing runs once more
# with KESTREL_LOG=info ("traced", whose last column counts trace lines).
# Reports wall time, CPU time, peak memory, requests and TLS handshakes of each.
#
# Usage: bench/list_bench.sh [build-dir] [runs]
#   build-dir  where kestrel and sandbox/kestrel-sandbox are built (default: build)
#   runs       runs of each measurement; the fastest is reported (default: 3)
# With LIST_BENCH_STRACE=1, each client also runs once under `strace -f -c`
# and its system calls per request are reported, with the most frequent ones.
# With LIST_BENCH_TRACE_PAIRS=N, the largest zone is then listed N times
# without and N times with the trace, alternately, and the median wall and
# CPU time of each are reported: on a shared machine the fastest of a few
# runs moves by more than the trace costs, a median of pairs much less.
# With LIST_BENCH_PAIRS=N, the largest zone is listed N times in turn by
# kestrel (text), curl and kestrel -o json, and the medians of each are
# reported with their ratios.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${2:-3}
kestrel=$build/kestrel
sandbox_bin=$build/sandbox/kestrel-sandbox
sizes=(10000 100000)
page=100
admin=bench@acme.example

for f in "$kestrel" "$sandbox_bin" /usr/bin/time; do
  [[ -x $f ]] || { echo "missing $f (build kestrel and kestrel-sandbox first)" >&2; exit 1; }
done

work=$(mktemp -d /tmp/kestrel-list-bench-XXXXXX)
sandbox_pid=
cleanup() {
  [[ -n $sandbox_pid ]] && kill "$sandbox_pid" 2>/dev/null && wait "$sandbox_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# One admin, one zone per size, each of generated machine users.
{
  printf '{"admins":[{"userName":"%s","password":"bench-password","domains":["acme.example"],"zones":[' "$admin"
  sep=
  for n in "${sizes[@]}"; do printf '%s"zone-%s"' "$sep" "$n"; sep=,; done
  printf ']}],"zones":['
  sep=
  for n in "${sizes[@]}"; do
    printf '%s{"id":"zone-%s","subdomain":"bench%s","loginURL":"https://bench%s.uaa.tarvex.example",' \
      "$sep" "$n" "$n" "$n"
    printf '"clientSecret":"bench-secret","generateUsers":{"count":%s,"prefix":"bot","domain":"acme.example"}}' "$n"
    sep=,
  done
  printf ']}\n'
} >"$work/seed.json"

# start_sandbox [flags]: (re)starts the sandbox on the seed; sets proxy, ca,
# login_host and zone_host.
start_sandbox() {
  if [[ -n $sandbox_pid ]]; then
    kill "$sandbox_pid" 2>/dev/null && wait "$sandbox_pid" 2>/dev/null || true
  fi
  : >"$work/sandbox.out"
  mkdir -p "$work/state"
  # One state directory: the CA and signing key (and so the cached token)
  # survive a restart.
  "$sandbox_bin" --seed "$work/seed.json" --state-dir "$work/state" --trace --no-request-log "$@" >"$work/sandbox.out" 2>"$work/trace.log" &
  sandbox_pid=$!
  for _ in $(seq 600); do
    grep -q '^export SSL_CERT_FILE=' "$work/sandbox.out" 2>/dev/null && break
    sleep 0.1
  done
  proxy=$(sed -n 's/^export HTTPS_PROXY=//p' "$work/sandbox.out")
  ca=$(sed -n 's/^export SSL_CERT_FILE=//p' "$work/sandbox.out")
  login_host=$(sed -n 's/^  login service: \([^,]*\),.*/\1/p' "$work/sandbox.out")
  zone_host=$(sed -n 's/^  zone service:  \([^,]*\),.*/\1/p' "$work/sandbox.out")
  [[ -n $proxy && -n $ca ]] || { echo "sandbox did not start:" >&2; cat "$work/sandbox.out" "$work/trace.log" >&2; exit 1; }
}
start_sandbox

control() { curl -sS -X "$1" "$proxy/_sandbox/$2" ${3:+-H 'Content-Type: application/json' --data "$3"}; }
json_get() { python3 -c 'import json,sys; d=json.load(sys.stdin)
for k in sys.argv[1:]: d=d.get(k, {}) if isinstance(d, dict) else {}
print(d if d != {} else 0)' "$@"; }

# A valid administrator token in the cache file, as a finished sign-in leaves it.
now=$(date +%s)
claims=$(printf '{"iss":"https://%s","user_name":"%s","scope":["zones.read"],"iat":%s,"exp":%s}' \
  "$login_host" "$admin" "$now" "$((now + 7200))")
token=$(control POST mint "{\"claims\":$claims}" | json_get token)
mkdir -p "$work/home/.tarvex-cli"
chmod 700 "$work/home/.tarvex-cli"
printf '%s' "$token" >"$work/home/.tarvex-cli/credentials"
chmod 600 "$work/home/.tarvex-cli/credentials"

# Runs a command `runs` times with GNU time; prints "wall cpu peak_kB" of the
# fastest run. The sandbox's counters and trace cover the last run.
measure() {
  local best= line
  for _ in $(seq "$runs"); do
    control DELETE counters >/dev/null
    : >"$work/trace.log"
    /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$@" >"$work/out" 2>"$work/err" || {
      echo "failed: $*" >&2; cat "$work/err" >&2; exit 1; }
    line=$(awk '{printf "%.2f %.2f %d\n", $1, $2 + $3, $4}' "$work/time")
    if [[ -z $best ]] || awk -v a="${line%% *}" -v b="${best%% *}" 'BEGIN{exit !(a < b)}'; then
      best=$line
    fi
  done
  echo "$best"
}

requests() { grep -c " $1/" "$work/trace.log" || true; }

# median <kind> <column>: the median of that column over the lines of
# $work/pairs whose first field is <kind>.
median() { awk -v kind="$1" -v col="$2" '$1 == kind { print $col }' "$work/pairs" | sort -n |
  awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# syscalls <label> <requests> <command...>: one run under strace; prints the
# calls per request and the five most frequent calls.
syscalls() {
  local label=$1 count=$2
  shift 2
  [[ ${LIST_BENCH_STRACE:-} == 1 ]] || return 0
  strace -f -c -o "$work/strace" "$@" >/dev/null 2>&1 || { echo "strace of $label failed" >&2; return 0; }
  local total top
  # Columns: % time, seconds, usecs/call, calls, [errors], syscall.
  total=$(awk '$NF == "total" { print $4 }' "$work/strace")
  top=$(awk '$1 ~ /^[0-9.]+$/ && $NF != "total" { print $4, $NF }' "$work/strace" |
    sort -rn | head -5 | awk '{ printf " %s %s", $2, $1 }')
  awk -v label="$label" -v total="$total" -v n="$count" -v top="$top" \
    'BEGIN { printf "  %s: %d system calls, %.1f per request;%s\n", label, total, total / n, top }'
}
handshakes() { control GET counters | json_get "$1" handshakes; }

printf '%-12s %-8s %8s %8s %10s %9s %11s %7s\n' users client wall_s cpu_s peak_MB requests handshakes lines
# bench_zone <users> <label>: kestrel's listing and curl's floor for one zone.
bench_zone() {
  local n=$1 label=$2 host wall cpu peak lines zone_token last
  host=bench$n.uaa.tarvex.example

  read -r wall cpu peak < <(measure env -i HOME="$work/home" HTTPS_PROXY="$proxy" SSL_CERT_FILE="$ca" \
    "$kestrel" list --zone "bench$n")
  lines=$(($(wc -l <"$work/out") - 1 - 1 - ${#sizes[@]} - 1 - 1))
  printf '%-12s %-8s %8s %8s %10.1f %9s %11s %7s\n' "$label" kestrel "$wall" "$cpu" "$(echo "$peak / 1024" | bc -l)" \
    "$(($(requests "$host") + $(requests "$zone_host") + $(requests "$login_host")))" \
    "$(($(handshakes "$host") + $(handshakes "$zone_host") + $(handshakes "$login_host")))" "$lines"
  [[ $lines -eq $n ]] || echo "  kestrel listed $lines users, expected $n" >&2
  syscalls kestrel "$(((n + page - 1) / page))" env -i HOME="$work/home" HTTPS_PROXY="$proxy" \
    SSL_CERT_FILE="$ca" "$kestrel" list --zone "bench$n"

  # The same listing with the exchange trace on (KESTREL_LOG=info): one JSON
  # line per request on standard error, written to a file as a person would.
  read -r wall cpu peak < <(measure env -i HOME="$work/home" HTTPS_PROXY="$proxy" SSL_CERT_FILE="$ca" \
    KESTREL_LOG=info "$kestrel" list --zone "bench$n")
  printf '%-12s %-8s %8s %8s %10.1f %9s %11s %7s\n' "$label" traced "$wall" "$cpu" "$(echo "$peak / 1024" | bc -l)" \
    "$(($(requests "$host") + $(requests "$zone_host") + $(requests "$login_host")))" \
    "$(($(handshakes "$host") + $(handshakes "$zone_host") + $(handshakes "$login_host")))" \
    "$(wc -l <"$work/err")"

  # The same listing as one JSON array on standard output: "[", one line
  # per user and "]".
  read -r wall cpu peak < <(measure env -i HOME="$work/home" HTTPS_PROXY="$proxy" SSL_CERT_FILE="$ca" \
    "$kestrel" list --zone "bench$n" -o json)
  lines=$(($(wc -l <"$work/out") - 2))
  printf '%-12s %-8s %8s %8s %10.1f %9s %11s %7s\n' "$label" json "$wall" "$cpu" "$(echo "$peak / 1024" | bc -l)" \
    "$(($(requests "$host") + $(requests "$zone_host") + $(requests "$login_host")))" \
    "$(($(handshakes "$host") + $(handshakes "$zone_host") + $(handshakes "$login_host")))" "$lines"
  python3 -c 'import json,sys; n=len(json.load(open(sys.argv[1]))); sys.exit(n != int(sys.argv[2]))' \
    "$work/out" "$n" || echo "  kestrel -o json did not list $n users as one JSON array" >&2

  zone_token=$(curl -sS --proxy "$proxy" --cacert "$ca" -H 'Accept: application/json' \
    --data 'client_id=useradmin&client_secret=bench-secret&grant_type=client_credentials' \
    "https://$host/oauth/token" | json_get access_token)
  last=$(((n - 1) / page * page + 1))
  read -r wall cpu peak < <(measure curl -sS --proxy "$proxy" --cacert "$ca" \
    -H "Authorization: Bearer $zone_token" -H 'Accept: application/json' --compressed \
    "https://$host/Users?startIndex=[1-$last:$page]&count=$page")
  printf '%-12s %-8s %8s %8s %10.1f %9s %11s %7s\n' "$label" curl "$wall" "$cpu" "$(echo "$peak / 1024" | bc -l)" \
    "$(requests "$host")" "$(handshakes "$host")" -
  syscalls curl "$(((n + page - 1) / page))" curl -sS --proxy "$proxy" --cacert "$ca" \
    -H "Authorization: Bearer $zone_token" -H 'Accept: application/json' --compressed \
    "https://$host/Users?startIndex=[1-$last:$page]&count=$page"
}

for n in "${sizes[@]}"; do bench_zone "$n" "$n"; done

# trace_pairs <zone size> <pairs>: untraced and traced listings alternately.
trace_pairs() {
  local n=$1 pairs=$2 kind start end
  : >"$work/pairs"
  for _ in $(seq "$pairs"); do
    for kind in off info; do
      # Wall time to the microsecond from bash's clock (GNU time counts in
      # steps of 10 ms, as large as the difference looked for).
      start=$EPOCHREALTIME
      /usr/bin/time -f '%U %S' -o "$work/time" env -i HOME="$work/home" HTTPS_PROXY="$proxy" \
        SSL_CERT_FILE="$ca" KESTREL_LOG=$kind "$kestrel" list --zone "bench$n" >"$work/out" 2>"$work/err" ||
        { echo "failed: kestrel list --zone bench$n (KESTREL_LOG=$kind)" >&2; cat "$work/err" >&2; exit 1; }
      end=$EPOCHREALTIME
      awk -v kind="$kind" -v wall="$(echo "$end - $start" | bc -l)" \
        '{ printf "%s %.4f %.2f\n", kind, wall, $1 + $2 }' "$work/time" >>"$work/pairs"
    done
  done
  local off_wall off_cpu info_wall info_cpu
  off_wall=$(median off 2) off_cpu=$(median off 3) info_wall=$(median info 2) info_cpu=$(median info 3)
  printf '%s users, %s pairs, medians: untraced %.3f s wall %.3f s CPU; traced %.3f s wall %.3f s CPU; wall +%.1f %%\n' \
    "$n" "$pairs" "$off_wall" "$off_cpu" "$info_wall" "$info_cpu" \
    "$(echo "($info_wall - $off_wall) * 100 / $off_wall" | bc -l)"
}
if [[ ${LIST_BENCH_TRACE_PAIRS:-0} -gt 0 ]]; then
  trace_pairs "${sizes[-1]}" "$LIST_BENCH_TRACE_PAIRS"
fi

# client_pairs <zone size> <pairs>: kestrel's text listing, curl's floor and
# kestrel's JSON listing in turn, so that all three see the same load.
client_pairs() {
  local n=$1 pairs=$2 host zone_token last kind start end
  host=bench$n.uaa.tarvex.example
  zone_token=$(curl -sS --proxy "$proxy" --cacert "$ca" -H 'Accept: application/json' \
    --data 'client_id=useradmin&client_secret=bench-secret&grant_type=client_credentials' \
    "https://$host/oauth/token" | json_get access_token)
  last=$(((n - 1) / page * page + 1))
  : >"$work/pairs"
  for _ in $(seq "$pairs"); do
    for kind in text curl json; do
      local cmd
      case $kind in
        text) cmd=(env -i HOME="$work/home" HTTPS_PROXY="$proxy" SSL_CERT_FILE="$ca" "$kestrel" list --zone "bench$n") ;;
        json) cmd=(env -i HOME="$work/home" HTTPS_PROXY="$proxy" SSL_CERT_FILE="$ca" "$kestrel" list --zone "bench$n" -o json) ;;
        curl) cmd=(curl -sS --proxy "$proxy" --cacert "$ca" -H "Authorization: Bearer $zone_token"
          -H 'Accept: application/json' --compressed "https://$host/Users?startIndex=[1-$last:$page]&count=$page") ;;
      esac
      start=$EPOCHREALTIME
      /usr/bin/time -f '%U %S %M' -o "$work/time" "${cmd[@]}" >"$work/out" 2>"$work/err" ||
        { echo "failed: ${cmd[*]}" >&2; cat "$work/err" >&2; exit 1; }
      end=$EPOCHREALTIME
      awk -v kind="$kind" -v wall="$(echo "$end - $start" | bc -l)" \
        '{ printf "%s %.4f %.2f %d\n", kind, wall, $1 + $2, $3 }' "$work/time" >>"$work/pairs"
    done
  done
  local k
  printf '%s users, %s rounds, medians:\n' "$n" "$pairs"
  for k in text json curl; do
    printf '  %-5s %.3f s wall %.3f s CPU %6.1f MB peak\n' "$k" "$(median "$k" 2)" "$(median "$k" 3)" \
      "$(echo "$(median "$k" 4) / 1024" | bc -l)"
  done
  for k in text json; do
    printf '  %-5s / curl: wall %.2fx CPU %.2fx\n' "$k" \
      "$(echo "$(median "$k" 2) / $(median curl 2)" | bc -l)" "$(echo "$(median "$k" 3) / $(median curl 3)" | bc -l)"
  done
  printf '  json / text: wall %.2fx peak %.2fx\n' "$(echo "$(median json 2) / $(median text 2)" | bc -l)" \
    "$(echo "$(median json 4) / $(median text 4)" | bc -l)"
}
if [[ ${LIST_BENCH_PAIRS:-0} -gt 0 ]]; then
  client_pairs "${sizes[-1]}" "$LIST_BENCH_PAIRS"
fi

# A slow network: every answer of the zone's server 20 ms late (the curl
# floor pays it once per page; the listing fetches pages several at once).
latency=${LIST_BENCH_LATENCY_MS:-20}
if [[ $latency -gt 0 ]]; then
  start_sandbox --latency "$latency"
  bench_zone "${sizes[0]}" "${sizes[0]}@${latency}ms"
fi
