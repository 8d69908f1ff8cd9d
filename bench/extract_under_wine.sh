#!/bin/bash
# How fast the stub extracts under Wine, each figure a ratio to a plain Win32 copy of the same files
# in the same run (bench/wine_copy.c: it makes the folders, then reads each file and writes it anew,
# nothing else). The plain copy makes each file with CREATE_NEW, as the stub makes a file that is
# not there yet: under Wine a file made with CREATE_ALWAYS is truncated, and ext4 writes a file
# truncated to nothing out to disk when it is closed, a cost that only one side would pay.
#
#   bench/extract_under_wine.sh [RUNS]        (from the root of a built checkout, RUNS default 3)
#
# Content: the tree bench/gather_tree.sh gathers (about 200 MB of /usr/bin, /usr/lib and the text
# of /usr/share) concatenated into one file (a mix that MSZIP packs to about half), and 5,000 files
# of 2,000 bytes cut from its text, all in one folder. Packages are made by `sfxpack build` with its defaults otherwise, so the
# run does not pause at its end; each is extracted with /S into a fresh folder of the same file
# system, after a sync. Stub and plain copy alternate, RUNS times each; every figure is a median.
#
# It prints:
# 1. one 200 MB stored file: the whole run of `wine package.exe /S`, from start to exit, against the
#    plain copy's whole run (target: at most 3x);
# 2. 5,000 small files: the time per file (the run of 5,000 files less the run of one, divided by
#    4,999) against the plain copy's, and the Wine server requests per file counted the same way
#    (targets: at most 1.3x, at most 8 requests);
# 3. the 200 MB file packed with MSZIP against stored, both whole runs (target: at most 1.5x).
# And the stub's peak resident size for the 200 MB packages.
#
# Requests are counted by a wineserver of this prefix started with -d1, which logs every request;
# a request is a log line "id: name( ... )" that is not a reply ("name( ... ) = ..."). The Wine prefix is the checkout's
# build/wineprefix; the script starts a private Xvfb and its own wineserver and stops both at the end.
set -euo pipefail

runs=${1:-3}
root=$(cd "$(dirname "$0")/.." && pwd)
pack=$root/build/native/sfxpack
[ -x "$pack" ] || { echo "build first: $pack is missing" >&2; exit 1; }
command -v i686-w64-mingw32-gcc >/dev/null || { echo "i686-w64-mingw32-gcc is needed for the plain copy" >&2; exit 1; }
scratch=$root/build/bench-extract
export WINEPREFIX=$root/build/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

xvfb_pid= server_pid=
stop_server() {
  wineserver -k 2>/dev/null || true
  if [ -n "$server_pid" ]; then wait "$server_pid" 2>/dev/null || true; fi
  server_pid=
}
stop() {
  stop_server
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
}
trap stop EXIT

# --- Display and Wine -------------------------------------------------------------------------
display=90
while [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display"
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done

trace=$scratch/server.log
start_server() {  # [log]: a persistent wineserver, logging requests into the file when given
  stop_server
  if [ -n "${1:-}" ]; then
    wineserver -f -p -d1 </dev/null >/dev/null 2>"$1" &
  else
    wineserver -f -p </dev/null >/dev/null 2>&1 &
  fi
  server_pid=$!
  sleep 0.5
  wineboot -i </dev/null >/dev/null 2>&1
}

# --- Content ----------------------------------------------------------------------------------
. "$root/bench/gather_tree.sh"

mkdir -p "$scratch"
if [ ! -s "$scratch/one/all.bin" ] || [ ! -s "$scratch/text.bin" ]; then
  echo "gathering content in $scratch ..." >&2
  gather "$scratch/tree" 200
  rm -rf "$scratch/one" && mkdir -p "$scratch/one"
  (cd "$scratch/tree" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 cat) >"$scratch/one/all.bin"
  (cd "$scratch/tree" && find share -type f -print0 | LC_ALL=C sort -z | xargs -0 cat) |
    head -c 10000000 >"$scratch/text.bin" || true
  rm -rf "$scratch/tree" "$scratch/tree.list"
fi
rm -rf "$scratch/small" "$scratch/single" && mkdir -p "$scratch/small" "$scratch/single"
(cd "$scratch/small" && split -b 2000 -d -a 4 "$scratch/text.bin" f && for f in f*; do mv "$f" "$f.txt"; done)
cp "$scratch/small/f0000.txt" "$scratch/single/"
small_count=$(find "$scratch/small" -type f | wc -l)
echo "one file: $(stat -c %s "$scratch/one/all.bin") bytes; small files: $small_count" >&2

winpath() { echo "Z:$1" | tr / '\\'; }
out=$scratch/out
for kind in one single small; do
  "$pack" build -o "$scratch/$kind-none.exe" --compress none --folder "$(winpath "$out")" "$scratch/$kind" >/dev/null
done
"$pack" build -o "$scratch/one-mszip.exe" --folder "$(winpath "$out")" "$scratch/one" >/dev/null
i686-w64-mingw32-gcc -O2 -static -o "$scratch/wine_copy.exe" "$root/bench/wine_copy.c"
for kind in one single small; do
  (cd "$scratch/$kind" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | tr / '\\') >"$scratch/$kind.names"
done

# --- Measuring --------------------------------------------------------------------------------
now() { date +%s.%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Runs a command line under Wine into a fresh $out; prints the seconds from start to exit and
# writes the process's peak resident size (kB) into $scratch/peak.
timed() {
  local start pid value peak=0
  rm -rf "$out" && mkdir -p "$out" && sync
  start=$(now)
  wine "$@" >/dev/null 2>&1 &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    value=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
    [ -n "$value" ] && [ "$value" -gt "$peak" ] && peak=$value
    sleep 0.01
  done
  wait "$pid" || { echo "wine $* ended with $?" >&2; exit 1; }
  echo "$(now) - $start" | bc -l
  echo "$peak" >"$scratch/peak"
}

stub() { timed "$scratch/$1.exe" /S; }  # package name
plain() { timed "$scratch/wine_copy.exe" "$(winpath "$scratch/$1.names")" "$(winpath "$scratch/$1/")" "$(winpath "$out/")"; }

same() {  # kind: the destination holds the kind's files
  diff -rq "$scratch/$1" "$out" >/dev/null || { echo "$out differs from $scratch/$1" >&2; exit 1; }
}

declare -A times peaks
record() {  # key, seconds
  times[$1]="${times[$1]:-} $2"
}
med() { printf '%s\n' ${times[$1]} | median; }

start_server
for i in $(seq "$runs"); do
  for kind in one single small; do
    record "plain-$kind" "$(plain "$kind")"; same "$kind"
    record "stub-$kind-none" "$(stub "$kind-none")"; same "$kind"
    [ "$kind" = one ] && peaks[none]=$(cat "$scratch/peak")
  done
  record stub-one-mszip "$(stub one-mszip)"; same one
  peaks[mszip]=$(cat "$scratch/peak")
  echo "  run $i done" >&2
done

# Server requests: a logging server, one run of each.
requests() {  # command...: prints the requests the run made
  local before after
  before=$(wc -l <"$trace")
  "$@" >/dev/null
  sleep 0.2
  after=$(wc -l <"$trace")
  sed -n "$((before + 1)),${after}p" "$trace" | grep -E '^[0-9a-f]{4}: [a-z_]+\(' | grep -cv ') = ' || true
}
start_server "$trace"
r_stub_small=$(requests stub small-none); r_stub_single=$(requests stub single-none)
r_plain_small=$(requests plain small); r_plain_single=$(requests plain single)
start_server

# --- Figures ----------------------------------------------------------------------------------
ratio() { echo "$1 / $2" | bc -l | xargs printf '%.2f'; }
per_file() { echo "($1 - $2) / ($small_count - 1) * 1000" | bc -l | xargs printf '%.3f'; }  # ms
verdict() { [ "$(echo "$1 <= $2" | bc -l)" = 1 ] && echo "within $2" || echo "ABOVE $2"; }

s_one=$(med stub-one-none); p_one=$(med plain-one); m_one=$(med stub-one-mszip)
r1=$(ratio "$s_one" "$p_one")
printf '1. 200 MB stored, whole run: stub %.2f s, plain copy %.2f s: %sx (%s)\n' "$s_one" "$p_one" "$r1" "$(verdict "$r1" 3)"

s_file=$(per_file "$(med stub-small-none)" "$(med stub-single-none)")
p_file=$(per_file "$(med plain-small)" "$(med plain-single)")
r2=$(ratio "$s_file" "$p_file")
q_stub=$(echo "($r_stub_small - $r_stub_single) / ($small_count - 1)" | bc -l | xargs printf '%.1f')
q_plain=$(echo "($r_plain_small - $r_plain_single) / ($small_count - 1)" | bc -l | xargs printf '%.1f')
printf '2. %d small files: stub %s ms per file, plain copy %s ms: %sx (%s); server requests per file: stub %s (%s), plain copy %s\n' \
  "$small_count" "$s_file" "$p_file" "$r2" "$(verdict "$r2" 1.3)" "$q_stub" "$(verdict "$q_stub" 8)" "$q_plain"

r3=$(ratio "$m_one" "$s_one")
printf '3. 200 MB MSZIP against stored, whole runs: %.2f s against %.2f s: %sx (%s)\n' "$m_one" "$s_one" "$r3" "$(verdict "$r3" 1.5)"
printf '   peak resident size of the stub: stored %d kB, MSZIP %d kB  [medians of %d runs]\n' \
  "${peaks[none]}" "${peaks[mszip]}" "$runs"

rm -rf "$out"
