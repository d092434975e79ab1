#!/usr/bin/env bash
# Installs what building, running and testing DJ Sorvane needs on Debian 12.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

PKGS=(
  g++ lld cmake ninja-build pkg-config ccache git python3
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 libgl-dev
  libsqlite3-dev libpugixml-dev libtag1-dev libcurl4-openssl-dev libssl-dev libjemalloc-dev
  nlohmann-json3-dev libqrencode-dev
  libtesseract-dev libleptonica-dev tesseract-ocr-eng
  libx11-dev libxext-dev libxcomposite-dev libxdamage-dev libxtst-dev libxcb1-dev libxcb-keysyms1-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth fonts-dejavu-core fonts-noto-color-emoji fonts-noto-core trayer xdotool
  openbox fonts-dejavu-extra fonts-urw-base35 iproute2
  libshout-tools vorbis-tools
  libsecret-1-dev gnome-keyring dbus-daemon
)
BACKPORTS_PKGS=(librapidfuzz-cpp-dev)
# The Windows OS layer's cross compiler, Wine and GoogleTest's sources, for its tests only
# (scripts/test-win32.sh asks for them with QUARLO_WIN32=1).
WIN32_PKGS=(g++-mingw-w64-x86-64-posix wine wine64 googletest)
if [ "${QUARLO_WIN32:-0}" = 1 ]; then PKGS+=("${WIN32_PKGS[@]}"); fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PKGS[@]}" "${BACKPORTS_PKGS[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
here="$(cd "$(dirname "$0")/.." && pwd)"

# The TDLib shared library, pinned by third_party/tdlib's lockfile, goes into the build tree.
install_tdlib() {
  local dest="${QUARLO_BUILD_DIR:-$here/build}/third_party/tdlib"
  local want
  want=$(sed -n 's/.*"@prebuilt-tdlib\/linux-x64-glibc": "\(.*\)".*/\1/p' "$here/third_party/tdlib/package.json")
  if [ -f "$dest/node_modules/@prebuilt-tdlib/linux-x64-glibc/package.json" ] &&
     grep -q "\"version\": \"$want\"" "$dest/node_modules/@prebuilt-tdlib/linux-x64-glibc/package.json"; then
    return 0
  fi
  if ! command -v npm >/dev/null 2>&1; then
    $SUDO apt-get install -y -qq --no-install-recommends npm >/dev/null
  fi
  mkdir -p "$dest"
  cp "$here/third_party/tdlib/package.json" "$here/third_party/tdlib/package-lock.json" "$here/third_party/tdlib/.npmrc" "$dest/"
  (cd "$dest" && npm ci --ignore-scripts --no-audit --no-fund >/dev/null)
}

if [ ${#missing[@]} -eq 0 ]; then
  install_tdlib
  exit 0
fi

# The backports suite comes from the same mirror the machine already uses.
add_backports() {
  local list=/etc/apt/sources.list.d/djsorvane-backports.list
  [ -f "$list" ] && return 0
  grep -rqs 'bookworm-backports' /etc/apt/sources.list /etc/apt/sources.list.d/ && return 0
  local uri=""
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    uri=$(awk '/^URIs:/ {for (i=2;i<=NF;i++) if ($i !~ /security/) {print $i; exit}}' /etc/apt/sources.list.d/debian.sources)
  fi
  if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
    uri=$(awk '$1=="deb" && $0 !~ /security/ {for (i=2;i<=NF;i++) if ($i ~ /^[a-z]+:\/\//) {print $i; exit}}' /etc/apt/sources.list)
  fi
  if [ -z "$uri" ]; then
    echo "install-deps: no Debian source entry found to derive the backports suite from" >&2
    return 1
  fi
  echo "deb $uri bookworm-backports main" | $SUDO tee "$list" >/dev/null
}

export DEBIAN_FRONTEND=noninteractive
add_backports
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${PKGS[@]}" >/dev/null
$SUDO apt-get install -y -qq --no-install-recommends -t bookworm-backports "${BACKPORTS_PKGS[@]}" >/dev/null
install_tdlib
