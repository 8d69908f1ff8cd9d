#!/bin/bash
# Builds sfxpack and the stub, and runs the demo or the tests.
#
#   ./setup.sh demo    build everything, make a package and run it under Wine
#   ./setup.sh test    build everything and run every test (native, Win32 under Wine, end to end;
#                      the unit tests and fuzz replays again under the sanitizers, 64- and 32-bit)
#   ./setup.sh build   build everything only
#
# Installs what is missing from Debian's archive first (needs root or sudo), keeps the Wine prefix
# in build/wineprefix, starts a private X display for the Wine programs and stops every process
# it started. Safe to run again: each step skips what is already done.
set -euo pipefail

root="$(cd "$(dirname "$0")" && pwd)"
build="$root/build"
command="${1:-}"
case "$command" in
  demo | test | build) ;;
  *) echo "usage: ./setup.sh demo|test|build" >&2; exit 2 ;;
esac

say() { printf '\n==> %s\n' "$*"; }

packages=(cmake g++ make zlib1g-dev libgtest-dev googletest libbenchmark-dev nlohmann-json3-dev dpkg-dev
  g++-mingw-w64-i686 libz-mingw-w64-dev wine wine32:i386 xvfb x11-apps x11-utils imagemagick
  openssl osslsigncode locales pigz g++-multilib lib32z1-dev)

install_missing() {
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    say "Adding the i386 architecture (for wine32)"
    $sudo dpkg --add-architecture i386
    $sudo apt-get update -q
  fi
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -eq 0 ]; then
    say "All build and test packages are installed"
    return
  fi
  say "Installing ${missing[*]}"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
}

build_trees() {
  local jobs
  jobs="$(nproc)"
  say "Building the Win32 tree (build/win32: sfxstub.exe, Win32 tests)"
  cmake -S "$root" -B "$build/win32" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" >/dev/null
  cmake --build "$build/win32" -j "$jobs"
  say "Building the native tree (build/native: sfxpack, native tests)"
  cmake -S "$root" -B "$build/native" >/dev/null
  cmake --build "$build/native" -j "$jobs"
}

# The unit tests and the fuzz corpora's replays under AddressSanitizer and UndefinedBehaviorSanitizer:
# build/sanitize, and build/sanitize32 built with -m32 like the stub when this g++ can link 32-bit
# programs. Only what the sanitizer run needs is built, unoptimised (half the build time of -O1, for
# a few seconds more of testing) and with the asserts on.
sanitizer_trees=()
build_sanitizer_trees() {
  local jobs flags=(-DSFX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-O0 -DCMAKE_C_FLAGS_RELEASE=-O0)
  jobs="$(nproc)"
  sanitizer_trees=("$build/sanitize")
  if echo 'int main() { return 0; }' | g++ -m32 -x c++ - -o /dev/null 2>/dev/null; then
    sanitizer_trees+=("$build/sanitize32")
  else
    say "No 32-bit g++ here (g++-multilib): the 32-bit sanitizer tree is left out"
  fi
  for tree in "${sanitizer_trees[@]}"; do
    say "Building the sanitizer tree ${tree#"$root"/} (unit tests and fuzz replays)"
    local extra=()
    [ "$tree" = "$build/sanitize32" ] && extra=(-DCMAKE_CXX_FLAGS=-m32 -DCMAKE_C_FLAGS=-m32 -DCMAKE_LIBRARY_PATH=/usr/lib32)
    cmake -S "$root" -B "$tree" "${flags[@]}" "${extra[@]}" >/dev/null
    cmake --build "$tree" -j "$jobs"
  done
}

started_pids=()
stop_started() {
  if [ -n "${WINEPREFIX:-}" ]; then wineserver -k 2>/dev/null || true; fi
  for pid in "${started_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
}

start_wine() {
  export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  local display=90
  while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
  say "Starting a private X display :$display"
  Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  started_pids+=($!)
  trap stop_started EXIT
  export DISPLAY=":$display"
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
  local fresh=""
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    say "Creating the Wine prefix build/wineprefix (once, about a minute)"
    fresh=1
  else
    say "Starting Wine in build/wineprefix"
  fi
  mkdir -p "$WINEPREFIX"
  boot_wine
  # In the session that created the prefix the RPC service cannot be started: every start of
  # Wine's desktop process waits out its timeout (up to 10 s on a loaded machine), and with it the
  # first window of the program that needed the desktop. A new session has the service.
  if [ -n "$fresh" ]; then
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    boot_wine
  fi
}

# Starts the Wine server, which stays up between the Wine programs (or is up already) and is
# stopped on exit, and the services of the prefix. Neither may hold the caller's output open.
boot_wine() {
  wineserver -p </dev/null >/dev/null 2>&1 || true
  wineboot -i </dev/null >/dev/null 2>&1
}

run_tests() {
  say "Native tests"
  # One test per core: the end-to-end and GUI tests each run Wine programs whose windows the robot
  # reads, and under a heavier load a window's texts can be read before they are filled in.
  (cd "$build/native" && ctest --output-on-failure -j "$(nproc)")
  say "Win32 tests under Wine"
  (cd "$build/win32" && ctest --output-on-failure)
  for tree in "${sanitizer_trees[@]}"; do
    say "Native unit tests and fuzz replays under the sanitizers (${tree#"$root"/})"
    (cd "$tree" && ctest --output-on-failure -j "$(nproc)")
  done
}

run_demo() {
  local demo="$build/demo"
  rm -rf "$demo" && mkdir -p "$demo"
  say "Making the package examples/demo.ini describes: build/demo/demo.exe"
  # The destination folder of the description is replaced by one inside build/demo.
  "$build/native/sfxpack" build "$root/examples/demo.ini" --folder "Z:${demo//\//\\}\\installed"
  "$build/native/sfxpack" list "$demo/demo.exe"
  say "Running it under Wine, silently"
  local code=0
  wine "$demo/demo.exe" /S || code=$?
  echo "demo.exe exited with $code"
  say "Extracted into build/demo/installed:"
  (cd "$demo/installed" && find . -type f -printf '%TY-%Tm-%Td %TH:%TM  %6s  %P\n' | sort -k4)
  return "$code"
}

install_missing
build_trees
say "Built: build/native/sfxpack and build/win32/sfxstub.exe"
case "$command" in
  build) ;;
  test) build_sanitizer_trees; start_wine; run_tests; say "All tests passed" ;;
  demo) start_wine; run_demo ;;
esac
