#!/usr/bin/env bash
# How responsive the desktop program stays while it scans a 4 GiB image and
# exports what it found: the UI thread's event-loop latency (a stamped event
# posted every 10 ms), as percentiles per phase, with the process's peak
# memory. The image is the post-scan benchmark's (a quick-formatted NTFS
# volume of 50 000 files), made when missing.
#
#   bench/gui_latency_bench.sh [FOLDER]
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
folder="${1:-$repo/build/bench-data}"
bench="$repo/build/default/bin/gui_latency_bench"
[ -x "$bench" ] || { echo "$bench is missing: build the default preset first" >&2; exit 2; }
MAKE_ONLY=1 "$repo/bench/postscan_bench.sh" "$folder"
image="$folder/postscan-50k.img"

work="$(mktemp -d /tmp/gui-latency-XXXXXX)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/out"
chmod 700 "$work/home"
QT_QPA_PLATFORM=offscreen TROVIUM_HOME="$work/home" XDG_RUNTIME_DIR="$work/home" \
  /usr/bin/time -f "peak memory %M KiB, wall %e s" "$bench" "$image" "$work/out"
echo "files written: $(find "$work/out" -type f | wc -l)"
