#!/usr/bin/env bash
# Creates 1,000 machine users from one file with the real kestrel binary, then
# deletes them from the same file, against the sandbox with a one-way link
# delay on every connection (a platform far from the office). Reports the
# wall time of each run, and checks that the sandbox then holds exactly the
# users it should: all 1,000 after the creations, none after the deletions.
#
# Usage: bench/batch.sh [build-dir] [users] [link-delay-ms]
#   build-dir      where kestrel and sandbox/kestrel-sandbox are built (default: build)
#   users          users in the file (default: 1000)
#   link-delay-ms  one-way delay between kestrel and the sandbox (default: 25)
# With BATCH_BENCH_HTTP2=1 every host of the sandbox offers HTTP/2 as well.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
users=${2:-1000}
delay=${3:-25}
kestrel=$build/kestrel
sandbox_bin=$build/sandbox/kestrel-sandbox
admin=bench@acme.example
zone=bench

for f in "$kestrel" "$sandbox_bin" /usr/bin/time; do
  [[ -x $f ]] || { echo "missing $f (build kestrel and kestrel-sandbox first)" >&2; exit 1; }
done

work=$(mktemp -d /tmp/kestrel-batch-bench-XXXXXX)
sandbox_pid=
cleanup() {
  [[ -n $sandbox_pid ]] && kill "$sandbox_pid" 2>/dev/null && wait "$sandbox_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# One admin and one empty zone.
printf '{"admins":[{"userName":"%s","password":"bench-password","domains":["acme.example"],"zones":["zone-bench"]}],' "$admin" >"$work/seed.json"
printf '"zones":[{"id":"zone-bench","subdomain":"%s","loginURL":"https://%s.uaa.tarvex.example","clientSecret":"bench-secret","users":[]}]}\n' \
  "$zone" "$zone" >>"$work/seed.json"

http2=()
[[ ${BATCH_BENCH_HTTP2:-} == 1 ]] && http2=(--http2)
"$sandbox_bin" --seed "$work/seed.json" --no-request-log --link-delay "${delay}ms" "${http2[@]}" \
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

control() { curl -sS -X "$1" "$proxy/_sandbox/$2" ${3:+-H 'Content-Type: application/json' --data "$3"}; }

# A valid administrator token in the cache file, as a finished sign-in leaves it.
now=$(date +%s)
claims=$(printf '{"iss":"https://%s","user_name":"%s","scope":["zones.read"],"iat":%s,"exp":%s}' \
  "$login_host" "$admin" "$now" "$((now + 7200))")
token=$(control POST mint "{\"claims\":$claims}" | python3 -c 'import json,sys; print(json.load(sys.stdin)["token"])')
mkdir -p "$work/home/.tarvex-cli"
chmod 700 "$work/home/.tarvex-cli"
printf '%s' "$token" >"$work/home/.tarvex-cli/credentials"
chmod 600 "$work/home/.tarvex-cli/credentials"

for n in $(seq "$users"); do printf 'batch-bot-%05d@acme.example\n' "$n"; done >"$work/users.txt"

# The users the sandbox's zone holds now.
held() {
  control GET state | python3 -c 'import json,sys
for z in json.load(sys.stdin)["zones"]:
    if z.get("subdomain") == sys.argv[1]:
        print(len(z.get("users", [])))' "$zone"
}

# run <label> <expected users after> <kestrel words...>
run() {
  local label=$1 expected=$2
  shift 2
  env -i PATH="$PATH" HOME="$work/home" HTTPS_PROXY="$proxy" SSL_CERT_FILE="$ca" \
    /usr/bin/time -f '%e %U %S' -o "$work/time" "$kestrel" "$@" >"$work/out" 2>"$work/err" || {
    echo "$label failed:" >&2; tail -5 "$work/out" "$work/err" >&2; exit 1; }
  local now_held
  now_held=$(held)
  printf '%-8s %6s users  %7.2f s wall  %6.2f s CPU  summary: %s  sandbox holds %s (expected %s)\n' \
    "$label" "$users" "$(awk '{print $1}' "$work/time")" "$(awk '{print $2 + $3}' "$work/time")" \
    "$(tail -1 "$work/err")" "$now_held" "$expected"
  [[ $now_held -eq $expected ]] || { echo "the sandbox holds $now_held users, not $expected" >&2; exit 1; }
}

echo "link delay ${delay} ms one way${http2:+, HTTP/2 offered}"
run create "$users" create -z "$zone" --generate-password -o json -f "$work/users.txt"
run delete 0 delete -z "$zone" -f "$work/users.txt"
