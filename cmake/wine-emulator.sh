#!/bin/sh
# Runs a program of the Windows cross build under wine: CMake's test
# discovery at build time, ctest's test runs, the build's own helpers.
# Wine, starting a program on a loaded machine, has exited 1 without a word
# (nothing on either stream, in a few hundredths of a second), which failed
# a build's test listing once and a unit test another time. A run that ends
# that way is tried again, up to three times in all; a program that fails
# having said anything is never run again. Output is passed on once the try
# that counts is over.
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
for try in 1 2 3; do
  wine "$@" >"$out" 2>"$err"
  status=$?
  if [ "$status" -eq 0 ] || [ -s "$out" ] || [ -s "$err" ]; then
    cat "$out"
    cat "$err" >&2
    exit "$status"
  fi
  echo "wine-emulator: $1 exited $status without a word (try $try of 3)" >&2
  sleep 2
done
exit "$status"
