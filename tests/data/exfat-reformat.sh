#!/bin/sh
# Builds exfat-reformat.img.zst: a 16 MiB exFAT volume (mkfs.exfat, 4 KiB
# clusters) written through exfat-fuse with three folder trees of eight
# folders each, every folder holding one file, then formatted again with
# mkfs.exfat over the same image (same size and cluster size, another
# label). The new format rewrites the boot region, the FAT, the bitmap, the
# up-case table and the root folder; the old folders and the files' data
# stay behind. The folders are made first, depth first, then the files.
# File contents follow Pattern(seed, length): byte i = (i * 131 + seed * 17 +
# i / 509) mod 256. Writes exfat-reformat.md5.txt ("md5 size path" of every
# file written). Needs root (FUSE).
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
truncate -s 16M "$tmp/v.img"
mkfs.exfat -c 4096 -L OLDVOL "$tmp/v.img" >/dev/null
mkdir "$tmp/mnt"
loop=$(losetup -f --show "$tmp/v.img")
mount.exfat-fuse "$loop" "$tmp/mnt"
TMPMNT="$tmp/mnt" MANIFEST="$here/exfat-reformat.md5.txt" python3 - <<'PY'
import hashlib, os
mnt = os.environ["TMPMNT"]
def pattern(seed, n):
    return bytes((i * 131 + seed * 17 + i // 509) % 256 for i in range(n))
dirs = []
for t in (1, 2, 3):
    top = f"Tree{t}"
    dirs += [top, f"{top}/U{t}", f"{top}/U{t}/V{t}", f"{top}/U{t}/V{t}/W{t}", f"{top}/X{t}",
             f"{top}/X{t}/Y{t}", f"{top}/Z{t}", f"{top}/Z{t}/Q{t}"]
for d in dirs:
    os.mkdir(os.path.join(mnt, d))
lines = []
for k, d in enumerate(dirs):
    name = f"{d}/file {d.split('/')[-1]}.bin"
    data = pattern(k + 1, 700 + 1531 * k)
    with open(os.path.join(mnt, name), "wb") as f:
        f.write(data)
        f.flush()
        os.fsync(f.fileno())
    lines.append(f"{hashlib.md5(data).hexdigest()} {len(data)} {name}\n")
with open(os.environ["MANIFEST"], "w") as m:
    m.writelines(sorted(lines))
PY
umount "$tmp/mnt"
losetup -d "$loop"
loop=
mkfs.exfat -c 4096 -L NEWVOL "$tmp/v.img" >/dev/null
zstd -19 -q -f "$tmp/v.img" -o "$here/exfat-reformat.img.zst"
