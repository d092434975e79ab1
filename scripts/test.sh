#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (X11 tests on a virtual X server).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${QUARLO_BUILD_DIR:-$here/build}"
bash "$here/scripts/install-deps.sh"
bash "$here/scripts/build.sh"
cd "$build"
jobs="$(nproc)"
# Unit tests run offscreen in parallel; tests labelled x11 share one X server and run one by one.
ctest --output-on-failure -L unit -j "$jobs"
if ctest -N -L x11 | grep -q 'Total Tests: [1-9]'; then
  xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure -L x11
fi
