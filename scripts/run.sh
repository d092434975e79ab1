#!/usr/bin/env bash
# Installs what is missing, builds, and starts DJ Sorvane.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/install-deps.sh"
bash "$here/scripts/build.sh" -DQUARLO_BENCH=ON
exec "${QUARLO_BUILD_DIR:-$here/build}/djsorvane" "$@"
