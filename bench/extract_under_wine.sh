#!/bin/bash
# How fast the stub extracts under Wine, against cp -r of the same files, and how much memory it
# takes for a small and a large package.
#
#   bench/extract_under_wine.sh [RUNS]        (from the root of a built checkout, RUNS default 3)
#
# Content: regular files of /usr/bin, /usr/lib and /usr/share (text only) copied to a scratch
# folder with their dates, about 200 MB in all (and a 20 MB cut of the same mix), names a Windows
# file system can hold. Packages: stored and MSZIP, with --keep-folders, extracted silently (/S)
# into a fresh folder each run; cp -r copies the same source into a fresh folder of the same file
# system in the same run. Every measurement starts after a sync.
#
# What is timed: the wall clock from starting `wine package.exe /S` until the last file of the
# package is complete in the destination, while the process still runs. After the last file the
# stub deletes its part files and then, on purpose, waits about 7 s before removing its work
# folder; that pause is no part of the extraction, and subtracting a nominal 7 s from the total
# would carry its jitter into the figure. The stub extracts in stored-name order and gives each
# file its stored date when it closes it, so "complete" is: the last listed file has its full size
# and the source's date (to the 2 s a DOS date keeps). The timed span includes Wine's start-up,
# the copy of the package's parts into the work folder and the extraction itself. After each
# run the tree is compared with the source (the first run in full, later ones by size and count).
# The same 200 MB concatenated into one file is timed as well: that is the data path alone. And
# the tree and the one file copied under Wine by bench/wine_copy.c, which only makes folders and
# reads and writes each file once: what Wine's file calls cost without anything the stub adds.
# The stub writes every byte twice (the part copy, then the extraction), so half of that plain
# copy's rate is as fast as the stub could be.
#
# Memory: VmHWM (peak resident size) of the Wine process running the package, read from /proc
# until it exits, for the 20 MB and the 200 MB packages.
#
# The Wine prefix is the checkout's build/wineprefix; the script starts a private Xvfb and, when
# none runs for that prefix, a persistent wineserver, and stops both at the end.
set -euo pipefail

runs=${1:-3}
root=$(cd "$(dirname "$0")/.." && pwd)
pack=$root/build/native/sfxpack
[ -x "$pack" ] || { echo "build first: $pack is missing" >&2; exit 1; }
scratch=$root/build/bench-extract
export WINEPREFIX=$root/build/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

xvfb_pid= started_server=
stop() {
  if [ -n "$started_server" ]; then wineserver -k 2>/dev/null || true; fi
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

server_running() {
  local pid
  for pid in $(pgrep -x wineserver32 2>/dev/null; pgrep -x wineserver64 2>/dev/null; pgrep -x wineserver 2>/dev/null); do
    tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -qx "WINEPREFIX=$WINEPREFIX" && return 0
  done
  return 1
}
mkdir -p "$WINEPREFIX"
if ! server_running; then
  wineserver -p >/dev/null 2>&1 </dev/null
  started_server=1
fi
[ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1

# --- Content ----------------------------------------------------------------------------------
. "$root/bench/gather_tree.sh"

# --- Measuring --------------------------------------------------------------------------------
now() { date +%s.%N; }

# Extracts 'package' into 'dest'; prints "seconds peak-kB". 'last' is the last stored file
# (relative path), 'source' the folder it came from.
extract() {
  local package=$1 dest=$2 source=$3 last=$4
  local want_size want_date start done_at= hwm=0 pid value size date
  want_size=$(stat -c %s "$source/$last")
  want_date=$(stat -c %Y "$source/$last")
  rm -rf "$dest"
  sync
  start=$(now)
  wine "$package" /S >/dev/null 2>&1 &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    value=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
    [ -n "$value" ] && [ "$value" -gt "$hwm" ] && hwm=$value
    if [ -z "$done_at" ] && [ -f "$dest/$last" ]; then
      read -r size date < <(stat -c '%s %Y' "$dest/$last" 2>/dev/null || echo "-1 0")
      if [ "$size" = "$want_size" ] && [ $((date - want_date)) -le 2 ] && [ $((want_date - date)) -le 2 ]; then
        done_at=$(now)
      fi
    fi
    sleep 0.005
  done
  wait "$pid" || { echo "the package ended with $?" >&2; exit 1; }
  [ -n "$done_at" ] || { echo "$last never became complete in $dest" >&2; exit 1; }
  echo "$(echo "$done_at - $start" | bc -l) $hwm"
}

copy() {  # source, dest: prints seconds
  local start end
  rm -rf "$2"
  sync
  start=$(now)
  cp -r "$1" "$2"
  end=$(now)
  echo "$end - $start" | bc -l
}

same_tree() {  # source, dest, full
  if [ "$3" = full ]; then
    diff -rq "$1" "$2" >/dev/null
  else
    [ "$(du -sb --apparent-size "$1" | cut -f1)" = "$(du -sb --apparent-size "$2" | cut -f1)" ] &&
      [ "$(find "$1" -type f | wc -l)" = "$(find "$2" -type f | wc -l)" ]
  fi || { echo "$2 differs from $1" >&2; exit 1; }
}

file_bytes() { find "$1" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }'; }

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# --- Run --------------------------------------------------------------------------------------
mkdir -p "$scratch"
echo "gathering content in $scratch ..." >&2
gather "$scratch/src200" 200
gather "$scratch/src20" 20
for size in 20 200; do
  echo "src$size: $(file_bytes "$scratch/src$size") bytes in" \
       "$(find "$scratch/src$size" -type f | wc -l) files" >&2
done

# The same bytes in one file: the data path alone, without the cost of each file.
mkdir -p "$scratch/one"
find "$scratch/src200" -type f -print0 | LC_ALL=C sort -z | xargs -0 cat >"$scratch/one/all.bin"
"$pack" build -o "$scratch/one-none.exe" --compress none --folder "Z:$(echo "$scratch/out" | tr / '\\')" \
  "$scratch/one" >/dev/null

declare -A last_file
for size in 20 200; do
  for method in none mszip; do
    "$pack" build -o "$scratch/p$size-$method.exe" --compress "$method" --keep-folders "--folder" \
      "Z:$(echo "$scratch/out" | tr / '\\')" "$scratch/src$size" >/dev/null
    last_file[$size-$method]=$("$pack" list "$scratch/p$size-$method.exe" | awk 'NR > 1 && $1 ~ /^[0-9]+$/ && NF == 8 { name = $NF } END { print name }' | tr '\\' '/')
  done
done

bytes200=$(file_bytes "$scratch/src200")
rate() { echo "$1 / 1048576 / $2" | bc -l | xargs printf '%.1f'; }

for method in none mszip; do
  times=() copies=()
  for i in $(seq "$runs"); do
    read -r t hwm < <(extract "$scratch/p200-$method.exe" "$scratch/out" "$scratch/src200" "${last_file[200-$method]}")
    same_tree "$scratch/src200" "$scratch/out" "$([ "$i" = 1 ] && echo full || echo quick)"
    times+=("$t")
    copies+=("$(copy "$scratch/src200" "$scratch/cp-out")")
    echo "  200 MB $method run $i: stub $(printf '%.2f' "$t") s, cp $(printf '%.2f' "${copies[-1]}") s, peak ${hwm} kB" >&2
  done
  stub=$(printf '%s\n' "${times[@]}" | median)
  cp_time=$(printf '%s\n' "${copies[@]}" | median)
  printf '%-6s 200 MB: stub %s MB/s (%.2f s), cp -r %s MB/s (%.2f s), stub/cp %.2f  [median of %d]\n' \
    "$method" "$(rate "$bytes200" "$stub")" "$stub" "$(rate "$bytes200" "$cp_time")" "$cp_time" \
    "$(echo "$cp_time / $stub" | bc -l)" "$runs"
done

# The least a Win32 program does to write the same files under Wine (bench/wine_copy.c): one read
# and one write of every byte, no window. Timed against cp -r in the same runs. An optional write
# size caps the bytes per WriteFile call: the stub writes each data block of up to 32 KB with one.
winpath() { echo "Z:$1" | tr / '\\'; }
plain_copy() {  # label, source folder[, write size]
  local label=$1 source=$2 write=${3:-} start list=$scratch/names.txt
  (cd "$source" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | tr / '\\') >"$list"
  local times=() copies=()
  for i in $(seq "$runs"); do
    rm -rf "$scratch/out" && mkdir -p "$scratch/out" && sync
    start=$(now)
    wine "$scratch/wine_copy.exe" "$(winpath "$list")" "$(winpath "$source/")" "$(winpath "$scratch/out/")" \
      $write >/dev/null 2>&1
    times+=("$(echo "$(now) - $start" | bc -l)")
    same_tree "$source" "$scratch/out" quick
    copies+=("$(copy "$source" "$scratch/cp-out")")
  done
  local plain cp_time
  plain=$(printf '%s\n' "${times[@]}" | median)
  cp_time=$(printf '%s\n' "${copies[@]}" | median)
  printf 'plain Win32 copy of %s under Wine: %s MB/s (%.2f s), cp -r %.2f s, plain/cp %.2f  [median of %d]\n' \
    "$label" "$(rate "$bytes200" "$plain")" "$plain" "$cp_time" "$(echo "$cp_time / $plain" | bc -l)" "$runs"
}

have_plain_copy=
if command -v i686-w64-mingw32-gcc >/dev/null; then
  i686-w64-mingw32-gcc -O2 -static -o "$scratch/wine_copy.exe" "$root/bench/wine_copy.c"
  have_plain_copy=1
  plain_copy "the 200 MB tree" "$scratch/src200"
fi

times=() copies=()
for i in $(seq "$runs"); do
  read -r t hwm < <(extract "$scratch/one-none.exe" "$scratch/out" "$scratch/one" all.bin)
  cmp -s "$scratch/one/all.bin" "$scratch/out/all.bin" || { echo "all.bin differs" >&2; exit 1; }
  times+=("$t")
  copies+=("$(copy "$scratch/one" "$scratch/cp-out")")
done
stub=$(printf '%s\n' "${times[@]}" | median)
cp_time=$(printf '%s\n' "${copies[@]}" | median)
printf 'none   200 MB in one file: stub %s MB/s (%.2f s), cp -r %s MB/s (%.2f s), stub/cp %.2f  [median of %d]\n' \
  "$(rate "$bytes200" "$stub")" "$stub" "$(rate "$bytes200" "$cp_time")" "$cp_time" \
  "$(echo "$cp_time / $stub" | bc -l)" "$runs"
if [ -n "$have_plain_copy" ]; then
  plain_copy "the one file" "$scratch/one"
  plain_copy "the one file in 32 KB writes" "$scratch/one" 32768
fi

for method in none mszip; do
  for size in 20 200; do
    read -r t hwm < <(extract "$scratch/p$size-$method.exe" "$scratch/out" "$scratch/src$size" "${last_file[$size-$method]}")
    same_tree "$scratch/src$size" "$scratch/out" quick
    printf '%-6s %3d MB package: peak resident size of the stub %d kB\n' "$method" "$size" "$hwm"
  done
done

rm -rf "$scratch/out" "$scratch/cp-out"
