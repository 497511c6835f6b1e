#!/bin/sh
# Runs a program of the Windows cross build under wine: CMake's test
# discovery at build time, ctest's test runs, the build's own helpers.
# Listing a test program's tests is tried up to three times, the output of
# the try that worked alone passed on: wine, starting a program on a loaded
# machine, has once exited 1 without a word there, which failed the build.
case " $* " in
  *" --gtest_list_tests "*)
    out=$(mktemp)
    for try in 1 2 3; do
      if wine "$@" >"$out"; then
        cat "$out"
        rm -f "$out"
        exit 0
      fi
      echo "wine-emulator: listing tests failed (try $try of 3)" >&2
      sleep 2
    done
    rm -f "$out"
    exit 1
    ;;
esac
exec wine "$@"
