#!/usr/bin/env bash
# Checks of a finished build, run by scripts/test.sh:
#   check-build.sh graph <build>     the program builds without any test or benchmark
#   check-build.sh warnings <build>  lists the compiler's warnings about the tree's own files in
#                                    <build>/build-output.log; fails when there is one in a
#                                    file that scripts/known-warnings.txt does not name
# Warnings from outside headers are silenced where they are included, with the reason, so every
# warning left here is the tree's own.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
what="${1:?graph or warnings}"
build="${2:?build folder}"

case "$what" in
graph)
  # Every command the program's target needs, and the objects and programs they make.
  if ninja -C "$build" -t commands djsorvane | grep -E -- '-o (tests|bench)/' >"$build/graph-extra.txt"; then
    echo "check-build: the program's build makes test or benchmark files:" >&2
    head -n 20 "$build/graph-extra.txt" >&2
    exit 1
  fi
  echo "check-build: the program builds in $(ninja -C "$build" -t commands djsorvane | wc -l) steps, no test or benchmark among them"
  ;;
warnings)
  log="$build/build-output.log"
  [ -f "$log" ] || { echo "check-build: no $log" >&2; exit 1; }
  # "path:line:column: warning: ... [-Wflag]" with the path inside the tree (absolute or relative
  # to the build folder), third_party left out.
  grep -E '^[^ ]*(src|tests|bench)/[^ :]+:[0-9]+:[0-9]+: warning: ' "$log" | grep -v '/third_party/' |
    sed -E "s#^($here/|(\.\./)+|\./)##" | sort -u >"$build/warnings.txt" || true
  known="$here/scripts/known-warnings.txt"
  new="$build/warnings-new.txt"
  if [ -f "$known" ]; then
    grep -v -F -f <(grep -v '^#' "$known" | sed '/^$/d') "$build/warnings.txt" >"$new" || true
  else
    cp "$build/warnings.txt" "$new"
  fi
  total=$(wc -l <"$build/warnings.txt")
  fresh=$(wc -l <"$new")
  if [ "$fresh" -gt 0 ]; then
    echo "check-build: $fresh compiler warning(s) in the tree's own files (all in $build/warnings-new.txt):" >&2
    head -n 40 "$new" >&2
    [ "$fresh" -le 40 ] || echo "check-build: … and $((fresh - 40)) more" >&2
    exit 1
  fi
  echo "check-build: no compiler warning in the tree's own files ($((total - fresh)) in files scripts/known-warnings.txt names)"
  ;;
*)
  echo "usage: check-build.sh graph|warnings <build folder>" >&2
  exit 2
  ;;
esac
