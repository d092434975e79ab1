#!/usr/bin/env bash
# Runs one X11 test program on an X server of its own, in process, mount and network namespaces
# of its own, so that tests can run side by side and nothing else on the machine (a DJ program,
# another copy of DJ Sorvane holding its port, another X server) changes what they see.
#
#   x11-launcher.sh <program> [arguments...]
#
# Inside, /proc lists only the test's own processes, /tmp is a private folder (empty but for the
# test's own trees when they lie there), the loopback network is the test's own, and DISPLAY
# names a fresh 1920x1080x24 Xvfb. ctest puts this script in front of every test labelled x11
# (tests/CMakeLists.txt).
#
# As root the namespaces are made directly; a normal user gets them inside a user namespace (the
# kernel must allow unprivileged user namespaces). Where neither works the test still gets its
# own X server, and a message says that it can see the machine's other processes.
set -euo pipefail

# Listing a program's tests (ctest does it first) needs neither a display nor namespaces.
for a in "$@"; do
  if [ "$a" = "--gtest_list_tests" ]; then exec "$@"; fi
done
if [ $# -eq 0 ]; then
  echo "usage: x11-launcher.sh <program> [arguments...]" >&2
  exit 2
fi

self="$(readlink -f "$0")"
if [ -z "${QUARLO_X11_INSIDE:-}" ]; then
  # --kill-child: when ctest ends the launcher (a time-out), the namespace's first process and
  # with it every process of the test goes too.
  ns=(--pid --fork --mount-proc --net --kill-child)
  if [ "$(id -u)" -ne 0 ]; then ns=(--map-root-user "${ns[@]}"); fi
  if unshare "${ns[@]}" true 2>/dev/null; then
    QUARLO_X11_INSIDE=isolated exec unshare "${ns[@]}" "$self" "$@"
  fi
  echo "x11-launcher: cannot make a process namespace here (unshare ${ns[*]} failed);" \
       "the test runs on its own X server but sees the machine's other processes" >&2
  export QUARLO_X11_INSIDE=shared
fi

if [ "$QUARLO_X11_INSIDE" = isolated ]; then
  # A private /tmp: the X server's socket and lock, and every temporary folder of the test. A
  # checkout or build tree that lies in /tmp (a clone there, as a CI runner may make) stays where
  # it is: the top entries in /tmp of the source tree, of the test program and of the working
  # folder are held open, and bound back into the new /tmp through those handles once it covers
  # the old one.
  program="$1"
  if [[ "$program" != */* ]]; then program="$(command -v "$program" || true)"; fi
  tops=()
  fds=()
  for p in "$(dirname "$self")/.." "$program" "$PWD"; do
    [ -n "$p" ] || continue
    real="$(readlink -f "$p")"
    case "$real" in
      /tmp/*) rest="${real#/tmp/}"; top="/tmp/${rest%%/*}" ;;
      *) continue ;;
    esac
    case " ${tops[*]:-} " in *" $top "*) continue ;; esac
    exec {fd}<"$top"
    tops+=("$top")
    fds+=("$fd")
  done
  mount -t tmpfs -o mode=1777 tmpfs /tmp
  for i in "${!tops[@]}"; do
    top="${tops[$i]}"
    fd="${fds[$i]}"
    if [ -d "/proc/self/fd/$fd" ]; then mkdir -p "$top"; else touch "$top"; fi
    # Not canonicalised: the handle's link names the old path, which the new /tmp now hides.
    mount --no-canonicalize --rbind "/proc/self/fd/$fd" "$top"
    exec {fd}<&-
  done
  # The server compiles its keymap into /var/lib/xkb under its display's number, and with /tmp
  # private every test's server is display 0: side by side they wrote and removed one file, and
  # now and then a server failed its keyboard and did not start. A folder of its own each.
  if [ -d /var/lib/xkb ]; then mount -t tmpfs -o mode=0755 tmpfs /var/lib/xkb; fi
  # The new network namespace starts with its loopback down.
  ip link set lo up
fi

unset XAUTHORITY WAYLAND_DISPLAY
work="$(mktemp -d)"
xvfb_pid=""
test_pid=""
cleanup() {
  if [ -n "$test_pid" ]; then kill -TERM "$test_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then
    kill -TERM "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

# -displayfd: the server takes the first free display and writes its number when it is ready.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
display=""
if ! read -r -t 20 display <"$work/display" || [ -z "$display" ]; then
  echo "x11-launcher: Xvfb did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$display"

"$@" &
test_pid=$!
set +e
wait "$test_pid"
rc=$?
set -e
test_pid=""
exit "$rc"
