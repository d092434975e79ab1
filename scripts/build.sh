#!/usr/bin/env bash
# Configures and builds into build/ (or $QUARLO_BUILD_DIR). Extra arguments go to cmake.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${QUARLO_BUILD_DIR:-$here/build}"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
# Several worktrees, a sanitizer build and CI share one cache: the default 5 GB keeps too little.
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-15G}"
# Paths inside the tree are hashed relative to it, so clones and worktrees share cache hits.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$here}"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build" -j "$(nproc)"
