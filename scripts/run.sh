#!/usr/bin/env bash
# Installs what is missing, builds the program (not the tests or the benchmarks), and starts it.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/install-deps.sh"
QUARLO_TARGETS=djsorvane bash "$here/scripts/build.sh"
exec "${QUARLO_BUILD_DIR:-$here/build}/djsorvane" "$@"
