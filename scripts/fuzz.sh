#!/usr/bin/env bash
# Runs each parser of outside data (other DJ programs' files, tag blocks, tracklists, server
# replies, Telegram messages) under libFuzzer for the given number of seconds (default 60),
# starting from the stored seeds; names of parsers after the seconds run only those. Not part of
# the tests; run it by hand.
# Builds with clang 14 and AddressSanitizer into build-fuzz/ (QUARLO_FUZZ_BUILD_DIR chooses
# another folder), installing clang when it is missing. A crash is written to
# <build>/fuzz-crashes/<parser>/; copy it into tests/fuzz/seeds/<parser>/ once fixed, so every
# test run replays it.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
build="${QUARLO_FUZZ_BUILD_DIR:-$here/build-fuzz}"
entries=(serato_records serato_database serato_crate serato_session rekordbox_xml virtualdj_database m3u
         traktor_nml nml_patch riff_info fingerprint_mp3 fingerprint_flac fingerprint_mp4 djset_tracklist
         wiki_tracklist server_reply update_record tdlib_message)
if [ $# -gt 1 ]; then entries=("${@:2}"); fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
missing=()
for p in clang-14 libclang-rt-14-dev; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then missing+=("$p"); fi
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,fuzzer-no-link -fno-omit-frame-pointer" \
  -DQUARLO_FUZZ=ON -DQUARLO_BENCH=OFF >/dev/null
targets=()
for e in "${entries[@]}"; do targets+=("fuzz_$e"); done
cmake --build "$build" -j4 --target "${targets[@]}"

status=0
for e in "${entries[@]}"; do
  corpus="$build/fuzz-corpus/$e"
  crashes="$build/fuzz-crashes/$e"
  mkdir -p "$corpus" "$crashes" "$build/fuzz-tmp"
  echo "== $e: $seconds s"
  # The tag readers work on files: theirs go to a folder of the build, not the system's.
  if ! TMPDIR="$build/fuzz-tmp" "$build/tests/fuzz/fuzz_$e" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
      -artifact_prefix="$crashes/" -print_final_stats=1 "$corpus" "$here/tests/fuzz/seeds/$e" 2>"$build/fuzz-$e.log"; then
    echo "   crash: see $crashes and $build/fuzz-$e.log"
    status=1
  fi
  grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$build/fuzz-$e.log" | sed 's/^/   /' || true
done
exit $status
