#!/bin/sh
# Builds ntfs-attrlist.img.zst: a small NTFS volume (mkntfs, written through
# ntfs-3g, 4 KiB clusters) filled with one-cluster files of which every other
# one is then deleted, so that a large file written last lands in the holes:
# its $DATA runs overflow the base record and continue in extension records
# named by an $ATTRIBUTE_LIST. A second file has two names (a hard link made
# with `ln`) in two folders. Needs root (FUSE).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
cleanup() { umount "$tmp/mnt" 2>/dev/null || true; rm -rf "$tmp"; }
trap cleanup EXIT
truncate -s 24M "$tmp/v.img"
mkntfs -F -Q -q -c 4096 -L ATTRLIST "$tmp/v.img"
mkdir "$tmp/mnt"
ntfs-3g "$tmp/v.img" "$tmp/mnt"
TMPMNT="$tmp/mnt" python3 - <<'PY'
import errno, os
mnt = os.environ["TMPMNT"]
fill = os.path.join(mnt, "fill")
os.makedirs(fill)
def block(tag, n):
    line = ("%s block %06d\n" % (tag, n)).encode()
    return (line * (4096 // len(line) + 1))[:4096]
# Fill the volume with one-cluster files until it is full.
names = []
try:
    while True:
        path = os.path.join(fill, "f%05d.bin" % len(names))
        with open(path, "wb") as f:
            f.write(block("fill", len(names)))
        names.append(path)
except OSError as e:
    if e.errno != errno.ENOSPC:
        raise
    if os.path.exists(path) and len(names) and path != names[-1]:
        os.remove(path)
os.sync()
# Every other one goes: the free space is now holes of one cluster.
for path in names[::2]:
    os.remove(path)
os.sync()
st = os.statvfs(mnt)
free = st.f_bavail * st.f_frsize
big = os.path.join(mnt, "fragmented.bin")
written = 0
with open(big, "wb") as f:
    n = 0
    while written + 4096 <= free - 64 * 4096:
        f.write(block("big", n))
        written += 4096
        n += 1
os.makedirs(os.path.join(mnt, "one"))
os.makedirs(os.path.join(mnt, "two"))
with open(os.path.join(mnt, "one", "linked.txt"), "wb") as f:
    f.write(b"one file, two names\n" * 300)
os.link(os.path.join(mnt, "one", "linked.txt"), os.path.join(mnt, "two", "also-linked.txt"))
print("files", len(names), "big bytes", written)
PY
umount "$tmp/mnt"
zstd -19 -q -f "$tmp/v.img" -o "$here/ntfs-attrlist.img.zst"
