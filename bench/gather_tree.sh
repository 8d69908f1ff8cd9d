# Sourced by the benchmarks: gather DEST MEGABYTES copies regular files of /usr/bin, /usr/lib and
# /usr/share (text only) to DEST with their dates, about MEGABYTES in all (35% binaries, 35%
# libraries, 30% text), under names a Windows file system can hold: plain characters, no device
# names, no two names (or folders) that differ only in case.
candidates() {  # folder under /usr, find filter...
  local folder=$1; shift
  (cd /usr && find "$folder" -type f -size +0 -size -16M "$@" 2>/dev/null | LC_ALL=C sort) |
    grep -E '^[A-Za-z0-9._+/-]{1,150}$' | grep -viE '(^|/)(con|prn|aux|nul|com[0-9]|lpt[0-9])(\.[^/]*)?$' |
    grep -vE '\.(/|$)' || true
}

gather() {  # destination, megabytes
  local dest budget=$(($2 * 1048576)) list
  dest=$(realpath -m -- "$1") list=$dest.list
  rm -rf "$dest" "$list"
  mkdir -p "$dest"
  # Shares of the budget: binaries, libraries, text.
  {
    candidates bin | pick $((budget * 35 / 100)) || true
    candidates lib -name '*.so*' | pick $((budget * 35 / 100)) || true
    candidates share ! -name '*.gz' ! -name '*.png' ! -name '*.mo' ! -name '*.svg*' ! -name '*.ttf' | textonly |
      pick $((budget * 30 / 100)) || true
  } | awk '{ key = tolower($0); n = split($0, part, "/"); ok = 1; prefix = ""
             for (i = 1; i <= n; i++) { prefix = prefix (i > 1 ? "/" : "") part[i]
               k = tolower(prefix); if (k in seen && seen[k] != prefix) ok = 0 }
             if (!ok) next
             prefix = ""; for (i = 1; i <= n; i++) { prefix = prefix (i > 1 ? "/" : "") part[i]; seen[tolower(prefix)] = prefix }
             print }' >"$list"
  (cd /usr && tr '\n' '\0' <"$list" | xargs -0 cp --parents --preserve=timestamps -t "$dest")
  chmod -R u+w "$dest"
}

pick() {  # byte budget: passes file names (relative to /usr) while they fit
  local budget=$1 total=0 size name
  while IFS= read -r name; do
    size=$(stat -c %s "/usr/$name")
    [ $((total + size)) -le "$budget" ] || continue
    total=$((total + size))
    echo "$name"
    [ $((total * 100)) -lt $((budget * 99)) ] || break
  done
}

textonly() {  # keeps the names of text files
  local name
  while IFS= read -r name; do grep -Iq . "/usr/$name" 2>/dev/null && echo "$name"; done
}
