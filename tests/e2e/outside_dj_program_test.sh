#!/usr/bin/env bash
# A DJ program running elsewhere on the machine must not change what an X11 test sees: with a
# process named "Traktor.exe" running outside, the program under test still waits hidden until the
# test's own stand-in starts, and wakes for it.
#
#   outside_dj_program_test.sh <x11-launcher.sh> <e2e_tests program>
set -euo pipefail
launcher="$1"
tests="$2"

work="$(mktemp -d)"
decoy=""
cleanup() {
  if [ -n "$decoy" ]; then kill "$decoy" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

bash -c 'exec -a Traktor.exe sleep 600' &
decoy=$!
# The decoy must be what the program would find among the machine's processes.
for _ in $(seq 50); do
  if tr '\0' ' ' <"/proc/$decoy/cmdline" 2>/dev/null | grep -q '^Traktor.exe '; then break; fi
  sleep 0.1
done
if ! tr '\0' ' ' <"/proc/$decoy/cmdline" | grep -q '^Traktor.exe '; then
  echo "the outside Traktor.exe did not start" >&2
  exit 1
fi

set +e
"$launcher" "$tests" --gtest_filter='ShellOnX11.WakesForTheDjProgramTakesTheShortcutAndFallsBackToStandby' >"$work/out" 2>&1
rc=$?
set -e
cat "$work/out"
if [ "$rc" -ne 0 ]; then
  echo "FAILED: the test saw the machine's Traktor.exe or failed otherwise (exit $rc)" >&2
  exit 1
fi
if ! grep -q '^\[  PASSED  \] 1 test' "$work/out" || grep -q '^\[  SKIPPED \]' "$work/out"; then
  echo "FAILED: the test did not run to its end" >&2
  exit 1
fi
echo "the test passed with Traktor.exe running outside"
