#!/usr/bin/env bash
# Configures and builds into build/ (or $QUARLO_BUILD_DIR). Extra arguments go to cmake.
# QUARLO_TARGETS names the targets to build (all of them when empty); the compiler's output of
# the build is kept in <build>/build-output.log for scripts/check-build.sh.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${QUARLO_BUILD_DIR:-$here/build}"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
# Several worktrees, a sanitizer build and CI share one cache: the default 5 GB keeps too little.
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-15G}"
# Paths inside the tree are hashed relative to it, so clones and worktrees share cache hits.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$here}"
# The compiler's own list of included files (ninja asks for it anyway) keys the cache: without it
# every miss, so every file of a first build, is run through the preprocessor once more first.
export CCACHE_DEPEND="${CCACHE_DEPEND:-1}"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
targets=()
for t in ${QUARLO_TARGETS:-}; do targets+=(--target "$t"); done
# The cache gives back a file's warnings with its object, so the log of a first build holds
# every warning even when nothing was compiled anew.
cmake --build "$build" -j "$(nproc)" "${targets[@]}" 2>&1 | tee "$build/build-output.log"
