#!/usr/bin/env python3
"""The deep scan as a user runs it, beside plain reading of the same image.

Runs `trovium-cli scan IMAGE --json FILE` and `dd if=IMAGE of=/dev/null bs=8M`
in turn, RUNS times each, on an image that sits in the page cache, and prints
every run, the medians and the ratio dd / scan (1.0: the scan reads as fast as
dd does). Without IMAGE the 2 GiB image of make_scan_bench_image.py is made
once in the temporary folder. With --video mov|mts each run also times
`trovium-cli scan IMAGE --video MODE --json FILE` (the video fragment scan in
place of the deep scan) and the medians give its throughput against the
deep scan's.

    python3 bench/scan_cli_bench.py [IMAGE] [--runs 5] [--video mov] [--cli build/default/bin/trovium-cli]
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent


def timed(cmd):
    t0 = time.monotonic()
    r = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.monotonic() - t0
    if r.returncode != 0:
        sys.exit(f"{' '.join(cmd)} failed ({r.returncode}): {r.stderr.decode(errors='replace')}")
    return elapsed


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("image", nargs="?")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--video", choices=["mov", "mts"])
    ap.add_argument("--cli", default=str(HERE.parent / "build" / "default" / "bin" / "trovium-cli"))
    args = ap.parse_args()
    image = args.image or os.path.join(tempfile.gettempdir(), "trovium-scan-bench-2g.img")
    if not os.path.exists(image):
        subprocess.run([sys.executable, str(HERE / "make_scan_bench_image.py"), image], check=True)
    json_out = os.path.join(tempfile.gettempdir(), "trovium-scan-bench.json")
    dd = ["dd", f"if={image}", "of=/dev/null", "bs=8M"]
    scan = [args.cli, "scan", image, "--json", json_out]
    timed(dd)  # into the page cache
    mb = os.path.getsize(image) / 1e6
    video = scan + ["--video", args.video] if args.video else None
    dds, scans, videos = [], [], []
    for run in range(1, args.runs + 1):
        d = timed(dd)
        s = timed(scan)
        dds.append(d)
        scans.append(s)
        line = f"run {run}: dd {d:.3f} s ({mb / d:.0f} MB/s), scan {s:.3f} s ({mb / s:.0f} MB/s), ratio {d / s:.2f}"
        if video:
            v = timed(video)
            videos.append(v)
            line += f", video scan {v:.3f} s ({mb / v:.0f} MB/s)"
        print(line)
    md, ms = statistics.median(dds), statistics.median(scans)
    print(f"median of {args.runs}: dd {md:.3f} s, scan {ms:.3f} s; scan reaches {md / ms:.2f} of plain reading")
    if videos:
        mv = statistics.median(videos)
        print(f"video scan ({args.video}) median {mv:.3f} s: throughput {ms / mv:.2f} of the deep scan's")


if __name__ == "__main__":
    main()
