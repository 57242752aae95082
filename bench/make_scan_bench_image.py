#!/usr/bin/env python3
"""Writes the image the command-line scan benchmark reads.

A seeded random base with the file-system fixtures of tests/data/fixtures laid
in at MiB boundaries (NTFS, FAT16, FAT32, exFAT, MBR and GPT disks) and every
corpus file of tests/data/corpus scattered at seeded sector offsets, so that
the scan meets file systems, known files and noise in the proportions of a
used disk.

    python3 bench/make_scan_bench_image.py OUT [--mib 2048] [--seed 7]
"""
import argparse
import random
import subprocess
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
DATA = ROOT / "tests" / "data"


def unzstd(path):
    return subprocess.run(["zstd", "-dc", str(path)], check=True, capture_output=True).stdout


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--mib", type=int, default=2048)
    ap.add_argument("--seed", type=int, default=7)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    total = args.mib << 20
    with open(args.out, "wb") as f:
        block = 8 << 20
        for _ in range(total // block):
            f.write(rng.randbytes(block))
        # file systems, one per 128 MiB slot from 16 MiB on
        at = 16 << 20
        for img in sorted((DATA / "fixtures").glob("*.img.zst")):
            data = unzstd(img)
            if at + len(data) > total:
                break
            f.seek(at)
            f.write(data)
            at += ((len(data) >> 20) + 128) << 20
        # known files anywhere after the file systems, on sector boundaries
        files = sorted((DATA / "corpus").glob("*/*.zst"))
        files = [p for p in files if not p.name.startswith("MANIFEST")]
        for round_ in range(8):
            for p in files:
                data = unzstd(p)
                pos = rng.randrange(at, total - len(data) - 512) // 512 * 512
                f.seek(pos)
                f.write(data)
    print(f"{args.out}: {args.mib} MiB")


if __name__ == "__main__":
    main()
