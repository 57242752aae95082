#!/bin/sh
# Builds exfat-fragmented.img.zst: a small exFAT volume (mkfs.exfat, 512-byte
# clusters, written through exfat-fuse) where frag.bin was written, a live
# file after it, then frag.bin grown, so that its clusters lie around the
# live file's; then frag.bin and the contiguous whole.bin are deleted.
# File contents follow Pattern(seed, length) below, as the tests rebuild them:
# byte i = (i * 131 + seed * 17 + i / 509) mod 256. Needs root (FUSE).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
loop=
cleanup() {
  umount "$tmp/mnt" 2>/dev/null || true
  [ -n "$loop" ] && losetup -d "$loop" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
truncate -s 4M "$tmp/v.img"
mkfs.exfat -c 512 -L FRAG "$tmp/v.img" >/dev/null
mkdir "$tmp/mnt"
loop=$(losetup -f --show "$tmp/v.img")
mount.exfat-fuse "$loop" "$tmp/mnt"
TMPMNT="$tmp/mnt" python3 - <<'PY'
import os
mnt = os.environ["TMPMNT"]
def pattern(seed, n):
    return bytes((i * 131 + seed * 17 + i // 509) % 256 for i in range(n))
def write(name, data, mode="wb"):
    with open(os.path.join(mnt, name), mode) as f:
        f.write(data)
        f.flush()
        os.fsync(f.fileno())
frag = pattern(1, 7000)
write("frag.bin", frag[:3000])
write("live.bin", pattern(2, 2000))
write("frag.bin", frag[3000:], "ab")
write("after.bin", pattern(3, 1500))
write("whole.bin", pattern(4, 2600))
write("tail.bin", pattern(5, 900))
os.remove(os.path.join(mnt, "frag.bin"))
os.remove(os.path.join(mnt, "whole.bin"))
PY
umount "$tmp/mnt"
losetup -d "$loop"
loop=
fls -r -p "$tmp/v.img" > "$here/exfat-fragmented.img.fls.txt"
zstd -19 -q -f "$tmp/v.img" -o "$here/exfat-fragmented.img.zst"
