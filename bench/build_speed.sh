#!/bin/bash
# How fast sfxpack builds and extracts, against gzip and pigz of the same bytes, and how its peak
# memory grows with the input.
#
#   bench/build_speed.sh [RUNS]        (from the root of a built checkout, RUNS default 5; needs pigz;
#                                       RUNS 0 measures the memory alone)
#
# Content: about 200 MB of regular files from /usr (bench/gather_tree.sh). gzip and pigz compress
# the same bytes: every file of the tree, concatenated in sorted order into one file. Each run
# times, one after the other, so that both sides of a comparison meet the same machine state:
#   sfxpack build --compress mszip --level 6 --jobs 1   and  gzip -6
#   sfxpack build --compress mszip --level 6 --jobs 4   and  pigz -6 -p 4
#   sfxpack extract of the package into a fresh folder  and  gzip -dc of the .gz into a file
# Throughput is input megabytes (10^6 bytes) per second of wall clock; the script prints the
# median of the runs and the ratios. Sizes: the package (stub and headers included) against the .gz.
# Memory: peak resident size (GNU time's %M) of build (--jobs 1 and --jobs 4, the options above
# with a destination folder) and of extract, for 100 MB and for 1 GB of input, each 1 GB figure
# against its 100 MB one (target: within 10%): in one file, and in 10,000 files (the same content cut into pieces of one size, so
# that only the bytes differ). Then the real trees, 100 MB and 1 GB (the 200 MB tree five times
# over, as hard links, in five folders: five times the files), which adds what the number of files
# costs; the per-file bytes are the 100 MB in 10,000 files against the 100 MB in one file.
set -euo pipefail

runs=${1:-5}
root=$(cd "$(dirname "$0")/.." && pwd)
pack=$root/build/native/sfxpack
[ -x "$pack" ] || { echo "build first: $pack is missing" >&2; exit 1; }
for tool in gzip pigz /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (apt-get install ${tool##*/})" >&2; exit 1; }
done
scratch=$root/build/bench-build
mkdir -p "$scratch"
. "$root/bench/gather_tree.sh"

if [ ! -f "$scratch/src200.done" ]; then
  echo "gathering content in $scratch ..." >&2
  gather "$scratch/src200" 200
  gather "$scratch/src100" 100
  rm -rf "$scratch/src1000"
  mkdir -p "$scratch/src1000"
  for k in 1 2 3 4 5; do cp -al "$scratch/src200" "$scratch/src1000/copy$k"; done
  touch "$scratch/src200.done"
fi
(cd "$scratch/src200" && find . -type f | LC_ALL=C sort | tr '\n' '\0' | xargs -0 cat) >"$scratch/all.bin"
bytes=$(stat -c %s "$scratch/all.bin")
files=$(find "$scratch/src200" -type f | wc -l)
echo "content: $files files, $bytes bytes; $(nproc) cores; $runs runs" >&2

now() { date +%s.%N; }
seconds() {  # command...: runs it, prints its wall-clock seconds
  local start
  sync
  start=$(now)
  "$@" >/dev/null 2>&1
  echo "$(now) - $start" | bc -l
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
rate() { echo "$bytes / $1 / 1000000" | bc -l; }

build_with() {  # jobs
  "$pack" build -q -o "$scratch/pkg$1.exe" --keep-folders --compress mszip --level 6 --jobs "$1" "$scratch/src200"
}
extract_package() { "$pack" extract -q "$scratch/pkg1.exe" "$scratch/out"; }
gzip_all() { gzip -6 -c "$scratch/all.bin" >"$scratch/all.gz"; }
pigz_all() { pigz -6 -p 4 -c "$scratch/all.bin" >"$scratch/all.pigz.gz"; }
gunzip_all() { gzip -dc "$scratch/all.gz" >"$scratch/all.out"; }

if ((runs > 0)); then
  declare -A times
  for ((r = 1; r <= runs; ++r)); do
    echo "run $r of $runs" >&2
    for step in build1 gzip build4 pigz extract gunzip; do
      case $step in
        build1) t=$(seconds build_with 1) ;;
        gzip) t=$(seconds gzip_all) ;;
        build4) t=$(seconds build_with 4) ;;
        pigz) t=$(seconds pigz_all) ;;
        extract) rm -rf "$scratch/out"; t=$(seconds extract_package) ;;  # the old tree goes untimed
        gunzip) rm -f "$scratch/all.out"; t=$(seconds gunzip_all) ;;
      esac
      times[$step]+="$t "
    done
  done
  cmp -s "$scratch/pkg1.exe" "$scratch/pkg4.exe" || { echo "jobs 1 and jobs 4 made different packages" >&2; exit 1; }

  declare -A med
  for step in "${!times[@]}"; do med[$step]=$(tr ' ' '\n' <<<"${times[$step]}" | grep . | median); done
  line() { printf '%-44s %8.2f s  %7.1f MB/s\n' "$1" "${med[$2]}" "$(rate "${med[$2]}")"; }
  ratio() { printf '%-44s %8.2fx  (%s)\n' "$1" "$(echo "${med[$3]} / ${med[$2]}" | bc -l)" "$4"; }

  echo
  line "sfxpack build mszip -6 --jobs 1" build1
  line "gzip -6" gzip
  line "sfxpack build mszip -6 --jobs 4" build4
  line "pigz -6 -p 4" pigz
  line "sfxpack extract" extract
  line "gzip -dc into a file" gunzip
  ratio "build --jobs 1 against gzip -6" build1 gzip "target at least 1.0x"
  ratio "build --jobs 4 against pigz -6 -p 4" build4 pigz "target at least 1.0x"
  ratio "build --jobs 4 against --jobs 1" build4 build1 "target at least 3x"
  ratio "extract against gzip -dc" extract gunzip "target at least 1.0x"
  pkg=$(stat -c %s "$scratch/pkg1.exe")
  gz=$(stat -c %s "$scratch/all.gz")
  printf '%-44s %8.2f%%  (package %s bytes, .gz %s bytes; target at most 1%%)\n' "package larger than the .gz by" \
    "$(echo "($pkg - $gz) * 100 / $gz" | bc -l)" "$pkg" "$gz"
fi

echo
peak() {  # command...: prints the peak resident size in kB
  /usr/bin/time -o "$scratch/peak" -f %M "$@" >/dev/null
  tail -1 "$scratch/peak"
}
mb() { printf '%10.1f' "$(echo "$1 / 1024" | bc -l)"; }
growth() { printf '%+9.1f%%' "$(echo "($2 - $1) * 100 / $1" | bc -l)"; }
rm -rf "$scratch/one100" "$scratch/one1000" "$scratch/many100" "$scratch/many1000"
mkdir -p "$scratch/one100" "$scratch/one1000" "$scratch/many100" "$scratch/many1000"
head -c 100000000 "$scratch/all.bin" >"$scratch/one100/content.bin"
for k in 1 2 3 4 5; do cat "$scratch/all.bin" >>"$scratch/one1000/content.bin"; done
truncate -s 1000000000 "$scratch/one1000/content.bin"
(cd "$scratch/many100" && split -a 4 -d -b 10000 "$scratch/one100/content.bin" piece)
(cd "$scratch/many1000" && split -a 4 -d -b 100000 "$scratch/one1000/content.bin" piece)
declare -A kb
for src in one100 one1000 many100 many1000 src100 src1000; do
  for jobs in 1 4; do
    kb[$src,build$jobs]=$(peak "$pack" build -q -o "$scratch/mem.exe" --folder 'C:\bench' --keep-folders \
      --compress mszip --level 6 --jobs "$jobs" "$scratch/$src")
  done
  rm -rf "$scratch/out"
  kb[$src,extract]=$(peak "$pack" extract -q "$scratch/mem.exe" "$scratch/out")
  rm -rf "$scratch/out" "$scratch/mem.exe"
done
printf '%-44s %10s %10s %10s\n' "peak resident memory, MB" "build -j1" "build -j4" "extract"
for pair in "one100 one1000 in one file" "many100 many1000 in 10,000 files" "src100 src1000 real tree"; do
  read -r small large what <<<"$pair"
  for src in $small $large; do
    label="$(du -sml --apparent-size "$scratch/$src" | cut -f1) MB $what"
    [ "$what" = "real tree" ] && label="$label, $(find "$scratch/$src" -type f | wc -l) files"
    printf '%-44s %s %s %s\n' "$label" "$(mb "${kb[$src,build1]}")" "$(mb "${kb[$src,build4]}")" "$(mb "${kb[$src,extract]}")"
  done
  printf '%-44s %s %s %s  %s\n' "  1 GB against 100 MB" "$(growth "${kb[$small,build1]}" "${kb[$large,build1]}")" \
    "$(growth "${kb[$small,build4]}" "${kb[$large,build4]}")" "$(growth "${kb[$small,extract]}" "${kb[$large,extract]}")" \
    "$([ "$what" = "real tree" ] && echo "(five times the files)" || echo "(target within 10%)")"
done
printf '%-44s %10.0f %10.0f %10.0f\n' "bytes per file (10,000 files against one)" \
  "$(echo "(${kb[many100,build1]} - ${kb[one100,build1]}) * 1024 / 9999" | bc -l)" \
  "$(echo "(${kb[many100,build4]} - ${kb[one100,build4]}) * 1024 / 9999" | bc -l)" \
  "$(echo "(${kb[many100,extract]} - ${kb[one100,extract]}) * 1024 / 9999" | bc -l)"
rm -rf "$scratch/one100" "$scratch/one1000" "$scratch/many100" "$scratch/many1000"
rm -f "$scratch/all.out" "$scratch/all.pigz.gz" "$scratch/peak"
rm -rf "$scratch/out"
