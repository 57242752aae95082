#!/bin/sh
# Builds ntfs-compressed.img.zst: a small NTFS volume (mkntfs with 4 KiB
# clusters, written through ntfs-3g) holding
#   packed/      a folder with the compressed attribute: text and random files
#                of several compression units (64 KiB each), one smaller than
#                a unit, one whose size is not a multiple of the cluster;
#   sparse-*.bin sparse files with holes at the start, in the middle, at the
#                end;
#   grown.bin    a file truncated up past what was written, so its valid data
#                ends before its size.
# Needs root (FUSE).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
cleanup() { umount "$tmp/mnt" 2>/dev/null || true; rm -rf "$tmp"; }
trap cleanup EXIT
truncate -s 12M "$tmp/v.img"
mkntfs -F -Q -q -c 4096 -L PACKED "$tmp/v.img" 2>/dev/null
mkdir "$tmp/mnt"
ntfs-3g -o compression "$tmp/v.img" "$tmp/mnt"
TMPMNT="$tmp/mnt" python3 - <<'PY'
import os, random
mnt = os.environ["TMPMNT"]
rng = random.Random(7)
# The folder's compressed attribute, set before anything is written into it.
os.mkdir(os.path.join(mnt, "packed"))
os.setxattr(os.path.join(mnt, "packed"), "system.ntfs_attrib_be", (0x800).to_bytes(4, "big"))
def put(path, data):
    with open(os.path.join(mnt, path), "wb") as f:
        f.write(data)
words = [b"alpha", b"beta", b"gamma", b"delta", b"sector", b"cluster", b"record", b"volume"]
text = b" ".join(rng.choice(words) for _ in range(60000))[:300000]
put("packed/text.txt", text)                                        # several units, compresses well
put("packed/random.bin", bytes(rng.getrandbits(8) for _ in range(200000)))  # stored raw
put("packed/small.txt", b"a short line that repeats. " * 300)       # below one unit
half = b"line %d of a mixed file\n"
mixed = b"".join(half % i for i in range(4000)) + bytes(rng.getrandbits(8) for _ in range(50000))
put("packed/mixed.dat", mixed[:137777])                             # not a multiple of the cluster
put("packed/zeros.bin", bytes(150000))                              # whole units of zeros
def sparse(path, size, pieces):
    with open(os.path.join(mnt, path), "wb") as f:
        for at, data in pieces:
            f.seek(at)
            f.write(data)
        f.truncate(size)
sparse("sparse-start.bin", 300000, [(200000, b"tail data " * 10000)])
sparse("sparse-middle.bin", 400000, [(0, b"head " * 20000), (300000, b"body " * 20000)])
sparse("sparse-end.bin", 500000, [(0, b"only the start " * 5000)])
sparse("packed/sparse-packed.bin", 400000, [(0, b"head " * 20000), (300000, b"body " * 20000)])
with open(os.path.join(mnt, "grown.bin"), "wb") as f:
    f.write(b"written part " * 6000)
    f.truncate(250000)
PY
umount "$tmp/mnt"
zstd -19 -q -f "$tmp/v.img" -o "$here/ntfs-compressed.img.zst"
