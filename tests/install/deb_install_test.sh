#!/usr/bin/env bash
# The Debian packages as a user installs them: unpacked into a temporary
# root, the installed kestrel runs, its bash completion loads through the
# bash-completion package's own loader, man finds its page, and lintian
# reports neither errors nor warnings.
#   tests/install/deb_install_test.sh <build-dir>   (after scripts/package)
set -euo pipefail
build=$(cd "${1:?build directory}" && pwd)
root=$(mktemp -d /tmp/kestrel-install-XXXXXX)
trap 'rm -rf "$root"' EXIT
failures=0
check() {  # check <name> <expected> <actual>
  if [[ $2 == "$3" ]]; then
    echo "ok     $1"
  else
    echo "FAILED $1"
    echo "  expected: $2"
    echo "  actual:   $3"
    failures=$((failures + 1))
  fi
}

deb=$(ls "$build"/kestrel_*_amd64.deb)
sandbox_deb=$(ls "$build"/kestrel-sandbox_*_amd64.deb)
dpkg-deb -x "$deb" "$root"
dpkg-deb -x "$sandbox_deb" "$root"

version=$(grep -o '"[^"]*"' "$build/generated/build_settings.h" | head -1 | tr -d '"')
check "installed kestrel --version" "kestrel version $version" \
  "$(env -i HOME="$root" "$root/usr/bin/kestrel" --version 2>&1)"

# Completion in a real bash: the loader finds the script by the command's
# name under XDG_DATA_DIRS, as it does under /usr/share once installed.
completed=$(env -i HOME="$root" PATH="$root/usr/bin:/usr/bin:/bin" XDG_DATA_DIRS="$root/usr/share" \
  bash --norc --noprofile -c '
    source /usr/share/bash-completion/bash_completion
    __load_completion kestrel || exit 3
    registered=$(complete -p kestrel) || exit 4
    fn=${registered#*-F }; fn=${fn%% *}
    COMP_WORDS=(kestrel cr); COMP_CWORD=1; COMP_LINE="kestrel cr"; COMP_POINT=${#COMP_LINE}
    "$fn" kestrel cr kestrel
    printf "%s\n" "${COMPREPLY[@]}"')
check "bash completes 'kestrel cr<Tab>'" "create" "$(echo "$completed" | sed 's/[[:space:]]*$//')"

check "man finds kestrel(1)" "$root/usr/share/man/man1/kestrel.1.gz" \
  "$(man -M "$root/usr/share/man" -w kestrel 2>&1)"
check "man finds kestrel-sandbox(1)" "$root/usr/share/man/man1/kestrel-sandbox.1.gz" \
  "$(man -M "$root/usr/share/man" -w kestrel-sandbox 2>&1)"
check "zsh and fish scripts in place" "ok" \
  "$([[ -s $root/usr/share/zsh/vendor-completions/_kestrel && -s $root/usr/share/fish/vendor_completions.d/kestrel.fish ]] && echo ok)"

# The installed sandbox starts from its installed demo seed and prints the
# lines that point kestrel at it.
sandbox_out=$root/sandbox.out
env -i HOME="$root" "$root/usr/bin/kestrel-sandbox" >"$sandbox_out" 2>&1 &
sandbox_pid=$!
for _ in $(seq 100); do
  grep -q '^export ' "$sandbox_out" && break
  sleep 0.1
done
kill "$sandbox_pid" 2>/dev/null || true
wait "$sandbox_pid" 2>/dev/null || true
check "installed kestrel-sandbox starts with its demo seed" "2" "$(grep -c '^export ' "$sandbox_out")"

lintian_out=$(lintian --allow-root "$deb" "$sandbox_deb" 2>&1 | grep -E '^[EW]: ' || true)
check "lintian: no errors or warnings" "" "$lintian_out"

[[ $failures -eq 0 ]]
