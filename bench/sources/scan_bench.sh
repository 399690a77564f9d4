#!/usr/bin/env bash
# Times the folder scan against find and fd on one generated tree (warm cache, paired, alternating order)
# and measures the pool's memory per entry. find and fd look for the extensions of the program's format
# table, as the scan does; a build whose scan knows fewer formats finds fewer pictures, and the "found"
# line says so.
#
#   bench/sources/scan_bench.sh [path/to/scan_bench]
#
# Environment: SCAN_BENCH_DIR (default /tmp/muralo-scan-bench), ROUNDS (default 15),
# SCAN_BENCH_TREE=mixed (the default: 100,000 files in about 3,000 folders, every picture extension of
# the table in mixed case among other files) or jpeg-bmp (100,000 files in 1,000 folders, mostly
# .jpg/.bmp), SCAN_BENCH_IDLE=1 also times the scan at the worker's idle priority (meaningless on a busy
# machine).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
bin=${1:-}
if [ -z "$bin" ]; then
  for candidate in "$repo"/build/bench/sources/scan_bench "$repo"/build-*/bench/sources/scan_bench; do
    if [ -x "$candidate" ]; then bin=$candidate; break; fi
  done
fi
if [ -z "$bin" ] || [ ! -x "$bin" ]; then
  echo "scan_bench executable not found; build the target scan_bench and pass its path" >&2
  exit 1
fi

work=${SCAN_BENCH_DIR:-/tmp/muralo-scan-bench}
rounds=${ROUNDS:-15}

if ! command -v fdfind >/dev/null 2>&1; then
  echo "installing fd-find" >&2
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get install -y -qq fd-find >/dev/null 2>&1 ||
    { $sudo apt-get update -qq >/dev/null && $sudo apt-get install -y -qq fd-find >/dev/null; }
fi

# generate DIR MARKER: makes DIR with the Python program on stdin, unless MARKER says it is there.
generate() {
  if [ -f "$work/$2" ]; then
    cat >/dev/null
    return
  fi
  rm -rf "$1"
  mkdir -p "$1"
  python3 - "$1"
  touch "$work/$2"
}

case ${SCAN_BENCH_TREE:-mixed} in
jpeg-bmp)
  tree=$work/tree
  # 100,000 empty files in 1,000 folders: 10 groups of 98 plain folders and one hidden one; about 65%
  # ".jpg"/".bmp" in mixed case, some hidden files, the rest other extensions.
  generate "$tree" .tree-v1 <<'EOF'
import os, random, sys
root = sys.argv[1]
rng = random.Random(20240501)
folders = []
for g in range(10):
    group = os.path.join(root, "g%02d" % g)
    os.mkdir(group)
    for f in range(98):
        folders.append(os.path.join(group, "f%03d" % f))
    folders.append(os.path.join(group, ".thumbs"))
for f in folders:
    os.mkdir(f)
images = [".jpg", ".JPG", ".Jpg", ".bmp", ".BMP"]
others = [".png", ".txt", ".jpeg", ".gif", ".JPEG", ".xmp", ".tif"]
for i in range(100000):
    folder = folders[i % len(folders)]
    r = rng.random()
    if r < 0.65:
        name = "img_%06d%s" % (i, rng.choice(images))
    elif r < 0.70:
        name = ".hidden_%06d%s" % (i, rng.choice(images))
    else:
        name = "other_%06d%s" % (i, rng.choice(others))
    open(os.path.join(folder, name), "w").close()
EOF
  ;;
mixed)
  tree=$work/tree-mixed
  # 100,000 empty files in 3,161 folders, the way a photo collection grows: 20 years of 12 months of 12
  # events (every 25th file in a month's own folder) and a hidden thumbnail folder a year. About 75%
  # pictures of every extension of the table, in the cases cameras, phones and downloads use; 20% other
  # files, some of them named almost like pictures; 5% hidden pictures.
  generate "$tree" .tree-mixed-v1 <<'EOF'
import os, random, sys
root = sys.argv[1]
rng = random.Random(20261217)
leaves, months = [], []
for y in range(20):
    year = os.path.join(root, "%d" % (2006 + y))
    os.mkdir(year)
    hidden = os.path.join(year, ".thumbnails")
    os.mkdir(hidden)
    leaves.append(hidden)
    for m in range(12):
        month = os.path.join(year, "%02d" % (m + 1))
        os.mkdir(month)
        months.append(month)
        for e in range(12):
            event = os.path.join(month, "event %02d" % e)
            os.mkdir(event)
            leaves.append(event)
pictures = [(".jpg", 30), (".JPG", 12), (".jpeg", 5), (".JPEG", 1), (".jpe", 0.5), (".jfif", 0.5),
            (".png", 15), (".PNG", 2), (".webp", 6), (".heic", 4), (".HEIC", 3), (".heif", 0.5),
            (".hif", 0.5), (".avif", 2), (".gif", 3), (".GIF", 0.5), (".tif", 1.5), (".tiff", 1),
            (".TIF", 0.5), (".bmp", 1.5), (".BMP", 0.5), (".dib", 0.5)]
others = [".txt", ".xmp", ".mp4", ".MOV", ".json", ".pdf", ".svg", ".CR2", ".nef", ".psd", ".db", ".ini",
          ".jpg.bak", ".png~", ".webm", ".heics", ".tiff2", ".jp", ""]
exts, weights = zip(*pictures)
for i in range(100000):
    folder = months[i % len(months)] if i % 25 == 0 else leaves[i % len(leaves)]
    r = rng.random()
    if r < 0.75:
        name = "IMG_%06d%s" % (i, rng.choices(exts, weights)[0])
    elif r < 0.80:
        name = ".hidden_%06d%s" % (i, rng.choices(exts, weights)[0])
    else:
        name = "file_%06d%s" % (i, rng.choice(others))
    open(os.path.join(folder, name), "w").close()
EOF
  ;;
*)
  echo "SCAN_BENCH_TREE is mixed or jpeg-bmp" >&2
  exit 2
  ;;
esac

# The extensions of the program's format table, as find's and fd's patterns.
mapfile -t exts < <("$bin" extensions)
find_names=()
fd_exts=()
for e in "${exts[@]}"; do
  [ ${#find_names[@]} -eq 0 ] || find_names+=(-o)
  find_names+=(-iname "*.$e")
  fd_exts+=(-e "$e")
done
list=$work/picturelist.lst

run_scan() { "$bin" scan "$tree" >/dev/null; }
run_scan_unfiltered() { "$bin" scan "$tree" --no-filter >/dev/null; }
run_scan_idle() { "$bin" scan "$tree" --idle >/dev/null; }
run_scan_save() { "$bin" scan-save "$tree" "$list" >/dev/null; }
run_find() { find "$tree" -type f \( "${find_names[@]}" \) | wc -l >/dev/null; }
run_fd() { fdfind -H -I -t f "${fd_exts[@]}" . "$tree" | wc -l >/dev/null; }

# Microseconds taken by one run of a function.
elapsed() {
  local t0 t1
  t0=${EPOCHREALTIME/./}
  "$1"
  t1=${EPOCHREALTIME/./}
  echo $((t1 - t0))
}

tools=(run_scan run_scan_unfiltered run_scan_save run_find run_fd)
[ "${SCAN_BENCH_IDLE:-0}" = 1 ] && tools+=(run_scan_idle)
declare -A times
for t in "${tools[@]}"; do
  "$t"; "$t" # warm the cache and the binaries
  times[$t]=""
done

for ((r = 0; r < rounds; r++)); do
  order=("${tools[@]}")
  if ((r % 2)); then
    order=()
    for ((i = ${#tools[@]} - 1; i >= 0; i--)); do order+=("${tools[i]}"); done
  fi
  for t in "${order[@]}"; do
    times[$t]+="$(elapsed "$t") "
  done
done

median() { tr ' ' '\n' | grep -v '^$' | sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
declare -A med
for t in "${tools[@]}"; do med[$t]=$(echo "${times[$t]}" | median); done

echo "tree: $tree ($(find "$tree" -type f | wc -l) files, $(find "$tree" -type d | wc -l) folders), $rounds rounds"
echo "extensions: ${exts[*]}"
found=$("$bin" scan "$tree")
visible=$(find "$tree" -name '.?*' -prune -o -type f \( "${find_names[@]}" \) -print | wc -l)
echo "found: scan $found  find $(find "$tree" -type f \( "${find_names[@]}" \) | wc -l)  fd $(fdfind -H -I -t f "${fd_exts[@]}" . "$tree" | wc -l)  find without hidden files and folders $visible  (the scan skips those)"
[ "$found" = "$visible" ] ||
  echo "note: the scan found $found of the $visible visible pictures: this build's scan does not know every extension of the table"
ms() { awk -v us="$1" 'BEGIN {printf "%8.1f ms", us / 1000}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
printf '%-28s %s\n' "find | wc -l" "$(ms "${med[run_find]}")"
printf '%-28s %s   x find %s   (target <= 1.0)\n' "scan" "$(ms "${med[run_scan]}")" "$(ratio "${med[run_scan]}" "${med[run_find]}")"
printf '%-28s %s   x find %s   (no folder rules)\n' "scan without the filter" "$(ms "${med[run_scan_unfiltered]}")" "$(ratio "${med[run_scan_unfiltered]}" "${med[run_find]}")"
printf '%-28s %s   x find %s   (target <= 1.5)\n' "scan + save picturelist.lst" "$(ms "${med[run_scan_save]}")" "$(ratio "${med[run_scan_save]}" "${med[run_find]}")"
printf '%-28s %s   x find %s\n' "fdfind | wc -l" "$(ms "${med[run_fd]}")" "$(ratio "${med[run_fd]}" "${med[run_find]}")"
if [ -n "${med[run_scan_idle]:-}" ]; then
  printf '%-28s %s   x find %s\n' "scan at idle priority" "$(ms "${med[run_scan_idle]}")" "$(ratio "${med[run_scan_idle]}" "${med[run_find]}")"
fi
"$bin" memory "$tree" "$work/memory.lst" | sed 's/^/memory, /'
echo "(target <= 100 bytes per entry beyond the path text)"
