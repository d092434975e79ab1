#!/usr/bin/env bash
# The X11 launcher with a checkout and a build tree under /tmp, as a clone there has them: the
# test still gets a private /tmp, and finds its program, its working folder and the checkout.
#
#   under_tmp_test.sh <x11-launcher.sh> <X11 test program> <dj_standin> [arguments...]
#
# The stand-in DJ program is copied beside the test program: the build tree it was built in may
# itself lie in /tmp, which the launcher hides but for the copied tree.
set -euo pipefail
launcher="$1"
program="$2"
standin="$3"
shift 3
tree="$(mktemp -d /tmp/quarlo-launcher-test.XXXXXX)"
outside="$(mktemp /tmp/quarlo-launcher-outside.XXXXXX)"
trap 'rm -rf "$tree" "$outside"' EXIT
mkdir -p "$tree/src/scripts" "$tree/build"
cp "$launcher" "$tree/src/scripts/x11-launcher.sh"
cp "$program" "$standin" "$tree/build/"
export QUARLO_DJ_STANDIN_COPY="$tree/build/$(basename "$standin")"
name="$(basename "$program")"
cd "$tree/build"

"$tree/src/scripts/x11-launcher.sh" bash -c '
  tree="$1" outside="$2" name="$3"
  [ "$PWD" = "$tree/build" ] || { echo "the working folder is $PWD" >&2; exit 1; }
  [ -x "$tree/build/$name" ] || { echo "the test program under /tmp is not there" >&2; exit 1; }
  [ -f "$tree/src/scripts/x11-launcher.sh" ] || { echo "the checkout under /tmp is not there" >&2; exit 1; }
  if [ "$QUARLO_X11_INSIDE" = isolated ] && [ -e "$outside" ]; then
    echo "/tmp is not private: $outside is seen" >&2
    exit 1
  fi
' _ "$tree" "$outside" "$name"

"$tree/src/scripts/x11-launcher.sh" "./$name" "$@"
