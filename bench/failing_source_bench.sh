#!/usr/bin/env bash
# How many reads a failing drive sees when trovium-cli scans it.
#
# A real failing drive takes about 2 s for every read that fails, so what a
# scan costs on it is the number of failing reads, not the megabytes. This
# bench serves a FAT32 image with some files through a slow failing disk
# (bench/slow_failing_disk.c, an nbdkit plugin: reads touching a bad range wait
# DELAY_MS and fail with EIO; every read is counted) exposed as a file by
# nbdfuse, runs `trovium-cli scan` on it for each case and prints one row per
# case. Run by hand, as root (nbdfuse needs FUSE):
#
#   sudo bench/failing_source_bench.sh
#
# Environment: TROVIUM_CLI (default build/default/bin/trovium-cli),
# DELAY_MS (default 30), IMAGE_MIB (default 1024), KEEP=1 keeps the work
# folder with each case's map, JSON, counts and read trace (OFFSET LENGTH
# ok|EIO per device read), RECOVER=0 leaves out the recover case.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"
cli="${TROVIUM_CLI:-$root/build/default/bin/trovium-cli}"
delay_ms="${DELAY_MS:-30}"
image_mib="${IMAGE_MIB:-1024}"
real_fail_s=2

if [ "$(id -u)" -ne 0 ]; then
  echo "failing_source_bench: needs root (nbdfuse mounts a FUSE file system); run it with sudo" >&2
  exit 1
fi
if [ ! -x "$cli" ]; then
  echo "failing_source_bench: $cli not found; build it first:" >&2
  echo "  cmake --preset default && cmake --build --preset default --target trovium-cli" >&2
  exit 1
fi
for tool in nbdkit nbdfuse fusermount3 cc mkfs.fat mmd mcopy ifind istat python3 zstd; do
  command -v "$tool" >/dev/null || { echo "failing_source_bench: $tool missing (scripts/install-deps.sh)" >&2; exit 1; }
done
[ -f /usr/include/nbdkit-plugin.h ] ||
  { echo "failing_source_bench: nbdkit-plugin.h missing (package nbdkit-plugin-dev)" >&2; exit 1; }
if [ "$image_mib" -lt 512 ]; then
  echo "failing_source_bench: IMAGE_MIB must be at least 512 (the largest hole is 256 MiB)" >&2
  exit 1
fi

work="$(mktemp -d /tmp/failbench.XXXXXX)"
server_pid=""
fuse_pid=""
stop_serving() {
  if [ -n "$fuse_pid" ]; then
    fusermount3 -u "$work/mnt" 2>/dev/null || true
    wait "$fuse_pid" 2>/dev/null || true
    fuse_pid=""
  fi
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=""
  fi
}
cleanup() {
  stop_serving
  if [ "${KEEP:-0}" = 1 ]; then echo "work folder kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

cc -O2 -Wall -Wextra -fPIC -shared "$here/slow_failing_disk.c" -o "$work/slow_failing_disk.so"

# The image: random bytes, a FAT32 volume over all of it, and ten folders of
# corpus files each followed by a 50 MiB file of random bytes, so that files
# lie all along the first part of the volume.
img="$work/disk.img"
image_bytes=$((image_mib * 1024 * 1024))
echo "making a ${image_mib} MiB FAT32 image ..." >&2
head -c "$image_bytes" /dev/urandom >"$img"
mkfs.fat -F 32 -n FAILBENCH "$img" >/dev/null
mkdir -p "$work/corpus"
for f in "$root"/tests/data/corpus/scan/*.zst; do
  zstd -q -d "$f" -o "$work/corpus/$(basename "${f%.zst}")"
done
for i in $(seq 0 9); do
  mmd -i "$img" "::/dir$i"
  mcopy -i "$img" "$work"/corpus/* "::/dir$i/"
  head -c $((50 * 1024 * 1024)) /dev/urandom >"$work/fill.bin"
  mcopy -i "$img" "$work/fill.bin" "::/dir$i/fill$i.bin"
done
rm -f "$work/fill.bin"

# serve MAP: the image through the slow disk with MAP's ranges bad, as the
# file $work/mnt/img; counts in $work/counts, one line per read in $work/trace.
serve() {
  local map="$1"
  rm -f "$work/sock" "$work/counts" "$work/trace"
  mkdir -p "$work/mnt"
  nbdkit -f -r -U "$work/sock" "$work/slow_failing_disk.so" file="$img" bad="$map" delay="$delay_ms" \
    log="$work/counts" trace="$work/trace" 2>>"$work/nbdkit.log" &
  server_pid=$!
  for _ in $(seq 100); do [ -S "$work/sock" ] && break; sleep 0.1; done
  nbdfuse -r "$work/mnt/img" --unix "$work/sock" 2>>"$work/nbdfuse.log" &
  fuse_pid=$!
  for _ in $(seq 100); do
    [ "$(stat -c %s "$work/mnt/img" 2>/dev/null || echo 0)" = "$image_bytes" ] && return 0
    sleep 0.1
  done
  echo "failing_source_bench: nbdfuse did not expose the image" >&2
  exit 1
}

count() { awk -v k="$1" '$1 == k { print $2 }' "$work/counts"; }
map_sectors() { awk '{ s += $2 } END { print s / 512 }' "$1"; }

# Scattered bad pages: n distinct 4 KiB pages drawn with a fixed seed.
scattered_map() {
  python3 - "$1" "$image_bytes" <<'EOF'
import random, sys
n, size = int(sys.argv[1]), int(sys.argv[2])
pages = sorted(random.Random(n).sample(range(256, size // 4096), n))
for p in pages:
    print(p * 4096, 4096)
EOF
}

printf 'slow failing disk: a failing read waits %s ms; the real-drive column counts %s s per failing read\n' \
  "$delay_ms" "$real_fail_s"
printf 'image: %s MiB FAT32 with files, scanned by trovium-cli scan through nbdfuse -r\n\n' "$image_mib"
row_format='%-22s %10s %10s %9s %9s %9s %12s\n'
printf "$row_format" case map-sectors reported fail-reads reads wall-s real-drive-s

run_case() {
  local name="$1" map="$2"
  serve "$map"
  local start end status=0
  start=$(date +%s.%N)
  "$cli" scan "$work/mnt/img" --json "$work/$name.json" >"$work/$name.out" 2>"$work/$name.err" || status=$?
  end=$(date +%s.%N)
  stop_serving
  cp "$work/counts" "$work/$name.counts"
  cp "$work/trace" "$work/$name.trace"
  cp "$map" "$work/$name.map"
  local expected reported fails reads wall real
  expected=$(map_sectors "$map")
  reported=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["read_errors"]["sectors"])' \
    "$work/$name.json" 2>/dev/null || echo "no-json(exit $status)")
  [ "$reported" = "$expected" ] || reported="$reported MISMATCH"
  fails=$(count failed_reads)
  reads=$(count reads)
  wall=$(python3 -c "print(f'{$end - $start:.1f}')")
  real=$((fails * real_fail_s))
  printf "$row_format" "$name" "$expected" "$reported" "$fails" "$reads" "$wall" "$real"
}

: >"$work/none.map"
run_case baseline "$work/none.map"
for n in 1 10 100; do
  scattered_map "$n" >"$work/pages$n.map"
  run_case "$n-page(s)" "$work/pages$n.map"
done
hole_at=$((200 * 1024 * 1024))
for mib in 1 16 256; do
  echo "$hole_at $((mib * 1024 * 1024))" >"$work/hole$mib.map"
  run_case "hole-${mib}MiB" "$work/hole$mib.map"
done

# Recovering one file that crosses a bad page, unreadable sectors written as zeros.
if [ "${RECOVER:-1}" = 1 ]; then
  inode=$(ifind -n /dir5/pdf-doc.pdf "$img")
  sector=$(istat "$img" "$inode" | awk '/^Sectors:/ { on = 1; next } on { for (i = 1; i <= NF; i++) print $i }' |
    sed -n '20p')
  page=$((sector * 512 / 4096 * 4096))
  echo "$page 4096" >"$work/recover.map"
  serve "$work/recover.map"
  mkdir -p "$work/out"
  start=$(date +%s.%N)
  status=0
  "$cli" recover "$work/mnt/img" --out "$work/out" --path dir5/pdf-doc.pdf --on-read-error zeros --json \
    >"$work/recover.out" 2>"$work/recover.err" || status=$?
  end=$(date +%s.%N)
  stop_serving
  cp "$work/trace" "$work/recover.trace"
  printf '\nrecover /dir5/pdf-doc.pdf --on-read-error zeros, bad page at byte %s (exit %s): ' "$page" "$status"
  printf 'failing reads %s, reads %s, wall %.1f s, real drive %s s\n' "$(count failed_reads)" "$(count reads)" \
    "$(python3 -c "print($end - $start)")" "$(($(count failed_reads) * real_fail_s))"
fi
