#!/usr/bin/env bash
# Checks that the whole build configures and generates for Windows and that every source compiles
# for Windows, then builds the Windows OS layer and the other Qt-free Windows forms with mingw-w64
# and runs their tests under Wine on a virtual X server, in a scratch Wine prefix that is thrown
# away afterwards: once at 96 DPI, then the DPI test again at 150 % (144 DPI). The build goes to
# <build>/win32.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${QUARLO_BUILD_DIR:-$here/build}/win32"
QUARLO_WIN32=1 bash "$here/scripts/install-deps.sh"

# The top-level build configures and generates for Windows with its default options, against
# stand-ins of the libraries' packages (tests/win32/stand-ins: config files only, nothing behind
# them) and with them alone: a lookup or a target Windows has not fails here. A link to one of
# our libraries that this platform does not build would only fail when linking: it fails here too.
configure="${QUARLO_BUILD_DIR:-$here/build}/win32-configure"
rm -rf "$configure"
if ! cmake -S "$here" -B "$configure" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$here/tests/win32/toolchain.cmake" \
    >"$configure.log" 2>&1; then
  cat "$configure.log"
  echo "The Windows configure failed"
  exit 1
fi
if grep -o -- '-lquarlo_[A-Za-z0-9_]*' "$configure/build.ninja" | sort -u | grep .; then
  echo "The Windows build links the libraries above, which it does not build"
  exit 1
fi
echo "The Windows configure and generate: ok"

# Every source file under src/ compiles for Windows (syntax only, against this machine's Qt
# headers; see the script). It reads the defines and include folders of the Linux build.
linux_build="${QUARLO_BUILD_DIR:-$here/build}"
if [ ! -f "$linux_build/compile_commands.json" ]; then
  cmake -S "$here" -B "$linux_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
python3 "$here/scripts/check-win32-compile.py" "$here" "$linux_build"

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$here/src/os/win32/native" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64-x86_64.cmake" -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null
fi
cmake --build "$build" -j "${QUARLO_JOBS:-$(nproc)}"

scratch="$(mktemp -d "${TMPDIR:-/tmp}/quarlo-wine.XXXXXX")"
# Wine's server is ours alone (its own prefix), so stopping it touches nobody else's.
cleanup() {
  WINEPREFIX="$scratch/prefix" wineserver -k 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
mkdir -p "$scratch/home" "$scratch/data"
export HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" WINEPREFIX="$scratch/prefix"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko offers

# A virtual desktop of the X screen's size: the tests' windows, pointer and keys stay in it, and
# ending through the registry keeps each program's exit code (explorer /desktop would lose it).
desktop_reg() {
  cat <<REG
REGEDIT4

[HKEY_CURRENT_USER\\Software\\Wine\\Explorer]
"Desktop"="Default"

[HKEY_CURRENT_USER\\Software\\Wine\\Explorer\\Desktops]
"Default"="1280x1024"

[HKEY_CURRENT_USER\\Control Panel\\Desktop]
"LogPixels"=dword:$(printf '%08x' "$1")

[HKEY_CURRENT_CONFIG\\Software\\Fonts]
"LogPixels"=dword:$(printf '%08x' "$1")
REG
}
desktop_reg 96 >"$scratch/dpi96.reg"
desktop_reg 144 >"$scratch/dpi144.reg"

cat >"$scratch/run.sh" <<'RUN'
set -u -o pipefail
cd "$build"
wineboot -i >/dev/null 2>&1 </dev/null
wine regedit /S "$scratch/dpi96.reg" </dev/null
wineserver -k; wineserver -w
# The server stays up between the test programs, which makes each start much cheaper.
start_server() {
  wineserver -p
  # The first program starts Wine's desktop and services, which keep the output they inherit
  # open for as long as the server lives: give them none, so ctest sees each test end.
  wine win32_helper.exe sleep 0 >/dev/null 2>&1 </dev/null
}
start_server
rc=0
QUARLO_EXPECT_DPI=96 ctest -L win32 --output-on-failure </dev/null | tee "$scratch/ctest.log" || rc=1
grep -A1 ': Skipped' Testing/Temporary/LastTest.log | grep -v -e '^--' -e ': Skipped' | sort -u | sed 's/^/skipped: /' || true
wineserver -k; wineserver -w
wine regedit /S "$scratch/dpi144.reg" </dev/null
wineserver -k; wineserver -w
start_server
QUARLO_EXPECT_DPI=144 ctest -R '^win32.Win32Windows$' --output-on-failure </dev/null || rc=1
wineserver -k; wineserver -w
exit $rc
RUN
export build scratch
xvfb-run -a -s "-screen 0 1280x1024x24" bash "$scratch/run.sh"
