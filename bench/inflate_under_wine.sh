#!/bin/bash
# The stub's decoders as the stub runs them (i686, the stub's flags, under Wine), MSZIP and LZX,
# each against zlib's inflate of the same toolchain, on about 22 MB of binaries and text from this
# machine.
#
#   bench/inflate_under_wine.sh [REPETITIONS]     (from a built checkout; default 9)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=$root/build/win32/bench_inflate_wine.exe
[ -x "$program" ] || { echo "build first: $program is missing" >&2; exit 1; }
scratch=$root/build/bench-inflate
mkdir -p "$scratch"
corpus=$scratch/corpus

# The mix of bench_inflate: 12 MB of /usr/bin and /usr/lib, 10 MB of /usr/share/doc and
# /usr/include, whole files in name order, none already compressed.
gather() {
  local budget=$1
  shift
  find "$@" -type f ! -name '*.gz' ! -name '*.xz' ! -name '*.bz2' ! -name '*.zst' ! -name '*.png' \
    -size +0 2>/dev/null | LC_ALL=C sort | xargs cat 2>/dev/null | head -c "$budget" || true
}
{
  gather $((12 << 20)) /usr/bin /usr/lib
  gather $((10 << 20)) /usr/share/doc /usr/include
} >"$corpus"

export WINEPREFIX=$root/build/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine "$program" "Z:${corpus//\//\\}" "${1:-9}"
