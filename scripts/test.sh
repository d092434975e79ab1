#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (X11 tests on a virtual X server).
# QUARLO_SANITIZE=address,undefined (or thread) builds everything with those sanitizers into a
# build folder of its own (build-address-undefined unless QUARLO_BUILD_DIR says otherwise) and
# runs the same tests there; any report a sanitizer makes fails its test.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
sanitize="${QUARLO_SANITIZE:-}"
if [ -n "$sanitize" ]; then
  export QUARLO_BUILD_DIR="${QUARLO_BUILD_DIR:-$here/build-${sanitize//,/-}}"
  export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1}"
  export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
  export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$here/scripts/sanitize-leaks.supp:print_suppressions=0}"
  export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:history_size=7:suppressions=$here/scripts/sanitize-threads.supp}"
fi
build="${QUARLO_BUILD_DIR:-$here/build}"
bash "$here/scripts/install-deps.sh"
# Benchmarks are measured by hand, never in a test run: they are not built here.
bash "$here/scripts/build.sh" "-DQUARLO_SANITIZE=$sanitize" -DQUARLO_BENCH=OFF
# The run command builds the program alone: its build needs no test or benchmark.
bash "$here/scripts/check-build.sh" graph "$build"
# A compiler warning in the tree's own code fails the run, at its end, after the tests; the
# sanitizers' builds only list theirs (their instrumentation makes the compiler see other paths).
warned=0
bash "$here/scripts/check-build.sh" warnings "$build" || warned=1
cd "$build"
jobs="$(nproc)"
# One run, two tests per processor: most tests wait (time-outs, child processes, sockets, X
# servers and window managers) more than they compute. The tests labelled x11 run each on an X
# server and in namespaces of its own (scripts/x11-launcher.sh, put in front of them by ctest).
ctest --output-on-failure -L '^(unit|x11)$' -j "$((jobs * 2))"
# The Windows OS layer, cross built and run under Wine (not with a sanitizer: it has none there).
if [ -z "$sanitize" ]; then
  bash "$here/scripts/test-win32.sh"
fi
if [ "$warned" -ne 0 ] && [ -z "$sanitize" ]; then
  echo "test.sh: the build has compiler warnings (listed after the build, and in $build/warnings.txt)" >&2
  exit 1
fi
