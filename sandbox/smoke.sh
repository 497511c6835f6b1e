#!/bin/sh
# Starts kestrel-sandbox on the demo seed, walks every route once with curl
# through its proxy, and stops it. Usage: sandbox/smoke.sh [path/to/kestrel-sandbox]
set -eu

here=$(cd "$(dirname "$0")" && pwd)
binary=${1:-$here/../build/sandbox/kestrel-sandbox}
out=$(mktemp)
"$binary" --seed "$here/seed/demo.json" >"$out" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; rm -f "$out"' EXIT

for _ in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do
  grep -q '^export SSL_CERT_FILE=' "$out" && break
  sleep 0.25
done
cat "$out"
eval "$(grep '^export ' "$out")"

fetch() { curl -sS --proxy "$HTTPS_PROXY" --cacert "$SSL_CERT_FILE" "$@"; }
field() { sed -n "s/.*\"$1\":\"\([^\"]*\)\".*/\1/p"; }
show() { printf '\n== %s\n' "$1"; }

# The tool's client credentials as the build settings have them by default.
basic=$(printf 'kestrel-cli:changeme9' | base64 | tr '+/' '-_')

show "login service: GET /token_key"
fetch https://login.tarvex.example/token_key | cut -c1-120
show "login service: POST /oauth/token (password grant with MFA)"
token=$(fetch -H "Authorization: Basic $basic" \
  -d 'grant_type=password&password=grace-password&username=grace%40globex.example' \
  'https://login.tarvex.example/oauth/token?mfa_token=246810' | field access_token)
echo "access token: $(printf %s "$token" | cut -c1-60)..."
show "zone service: GET /v1/orlan/zones"
fetch -H "Authorization: Bearer $token" https://zones.tarvex.example/v1/orlan/zones | cut -c1-200
show "zone service: GET credentials of beta"
fetch -H "Authorization: Bearer $token" \
  'https://zones.tarvex.example/v1/orlan/zones/0a8c6f2e-5b1d-4c3a-9e7f-1d2b3c4d5e03/credentials?clientID=useradmin'
show "beta's UAA: client-credentials grant, then the first page of users"
zone=$(fetch -d 'client_id=useradmin&client_secret=beta+secret+%26+more%3D%2B&grant_type=client_credentials' \
  https://beta.uaa.tarvex.example/oauth/token | field access_token)
fetch -H "Authorization: Bearer $zone" 'https://beta.uaa.tarvex.example/Users?startIndex=1&count=2' | cut -c1-200
show "beta's UAA: create, look up, read, reset, delete"
fetch -H "Authorization: Bearer $zone" -H 'Content-Type: application/json' -o /dev/null -w 'create: %{http_code}\n' \
  -d '{"userName":"smoke@acme.example","password":"pw","emails":[{"value":"smoke@acme.example"}]}' \
  https://beta.uaa.tarvex.example/Users
id=$(fetch -H "Authorization: Bearer $zone" -H 'Content-Type: application/json' \
  -d '["smoke@acme.example"]' https://beta.uaa.tarvex.example/v2/ids/Users/emails | field id)
echo "id: $id"
echo "record: $(fetch -H "Authorization: Bearer $zone" -H 'Accept: application/json' \
  "https://beta.uaa.tarvex.example/Users/$id" | field userName)"
fetch -X PUT -H "Authorization: Bearer $zone" -H 'Content-Type: application/json' -o /dev/null \
  -w 'password: %{http_code}\n' -d '{"password":"new"}' "https://beta.uaa.tarvex.example/Users/$id/password"
fetch -X DELETE -H "Authorization: Bearer $zone" -o /dev/null -w 'delete: %{http_code}\n' \
  "https://beta.uaa.tarvex.example/Users/$id"
show "any other host"
fetch https://example.com/ -o /dev/null 2>&1 | head -1 || true
