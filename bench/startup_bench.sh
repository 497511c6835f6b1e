#!/usr/bin/env bash
# `kestrel --version` against a program that only loads the same shared
# libraries, in paired runs; prints both medians and their ratio.
#   bench/startup_bench.sh [build-dir] [runs]   (defaults: build, 500)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${2:-500}
cmake --build "$build" --target kestrel startup_bench empty_program >/dev/null
# Both must load the same libraries, or the floor is not a floor.
if ! diff <(ldd "$build/kestrel" | awk '{print $1}' | sort) \
    <(ldd "$build/empty_program" | awk '{print $1}' | sort) >/dev/null 2>&1; then
  echo "warning: the two programs load different libraries" >&2
fi
"$build/startup_bench" "$runs" "$build/kestrel" "$build/empty_program" --version
