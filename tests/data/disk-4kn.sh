#!/bin/sh
# Builds disk-4kn.img.zst: a whole disk of 4096-byte logical sectors (as a
# 4Kn drive, or a drive behind a USB bridge that shows such sectors, imaged
# whole), GPT-partitioned through a loop device of that sector size. The
# first partition holds ntfs-s4k.img (an NTFS volume of 4096-byte sectors),
# the second a FAT16 volume of 4096-byte sectors written with mtools, one of
# its files deleted. Needs root (loop device); run ntfs-geometry.sh first.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
dev=""
cleanup() { [ -n "$dev" ] && losetup -d "$dev" 2>/dev/null; rm -rf "$tmp"; }
trap cleanup EXIT
truncate -s 80M "$tmp/d.img"
dev=$(losetup -f --show -b 4096 "$tmp/d.img")
printf 'label: gpt\nstart=256, size=8192, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\nstart=8448, size=8192, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n' |
  sfdisk -q "$dev" 2>/dev/null || true
losetup -d "$dev"
dev=""
zstd -d -q -f "$here/ntfs-s4k.img.zst" -o "$tmp/ntfs.img"
dd if="$tmp/ntfs.img" of="$tmp/d.img" bs=4096 seek=256 conv=notrunc status=none
truncate -s $((8192 * 4096)) "$tmp/fat.img"
mkfs.fat -S 4096 -s 1 -F 16 -n FAT4K "$tmp/fat.img" >/dev/null
python3 - "$tmp" <<'PY'
import sys
tmp = sys.argv[1]
open(f"{tmp}/a.txt", "wb").write(b"four kilobyte sectors\n" * 400)
open(f"{tmp}/b.bin", "wb").write(bytes(range(256)) * 90)
open(f"{tmp}/c.txt", "wb").write(b"deleted on a 4Kn disk\n" * 50)
PY
export MTOOLS_SKIP_CHECK=1
mmd -i "$tmp/fat.img" ::/docs
mcopy -i "$tmp/fat.img" "$tmp/a.txt" ::/docs/a.txt
mcopy -i "$tmp/fat.img" "$tmp/b.bin" ::/b.bin
mcopy -i "$tmp/fat.img" "$tmp/c.txt" ::/c.txt
mdel -i "$tmp/fat.img" ::/c.txt
dd if="$tmp/fat.img" of="$tmp/d.img" bs=4096 seek=8448 conv=notrunc status=none
zstd -19 -q -f "$tmp/d.img" -o "$here/disk-4kn.img.zst"
