#!/usr/bin/env bash
# How responsive the results browser stays on a store of 1 000 000 records:
# the UI thread's event-loop latency (a stamped event posted every 10 ms) as
# percentiles per phase (the list opened, scrolled, sorted by each column;
# 1 000 folders opened; 1 000 thumbnails scrolled through), with the
# process's peak memory. The records are made in memory: no image needed.
#
#   bench/browser_latency_bench.sh
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
bench="$repo/build/default/bin/browser_latency_bench"
[ -x "$bench" ] || { echo "$bench is missing: build the default preset first" >&2; exit 2; }

work="$(mktemp -d /tmp/browser-latency-XXXXXX)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"
chmod 700 "$work/home"
QT_QPA_PLATFORM=offscreen TROVIUM_HOME="$work/home" XDG_RUNTIME_DIR="$work/home" \
  /usr/bin/time -f "peak memory %M KiB, wall %e s" "$bench" 2> >(grep -v propagateSizeHints >&2)
