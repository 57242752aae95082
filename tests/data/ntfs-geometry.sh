#!/bin/sh
# Builds ntfs-c512.img.zst, ntfs-c1k.img.zst, ntfs-c2k.img.zst,
# ntfs-c4k.img.zst (mkntfs with clusters of 512 B to 4 KiB: the small ones
# store the file-record size as a count of clusters) and ntfs-s4k.img.zst
# (4096-byte sectors and 4096-byte file records), each populated the same way
# through ntfs-3g: nested folders, Chinese names, resident and non-resident
# files, files grown around each other, empty files and folders, deleted files
# and a deleted folder. Needs root (FUSE).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
cleanup() { umount "$tmp/mnt" 2>/dev/null || true; rm -rf "$tmp"; }
trap cleanup EXIT
mkdir "$tmp/mnt"

make_one() {  # name, size, mkntfs options
  name=$1; size=$2; shift 2
  rm -f "$tmp/v.img"
  truncate -s "$size" "$tmp/v.img"
  mkntfs -F -Q -q -L "$name" "$@" "$tmp/v.img" >/dev/null 2>&1
  ntfs-3g "$tmp/v.img" "$tmp/mnt"
  TMPMNT="$tmp/mnt" python3 - <<'PY'
import os, random
mnt = os.environ["TMPMNT"]
rnd = random.Random(16)
words = ["data", "恢复", "photo", "文件", "archive", "report", "磁盘", "volume", "cluster", "record"]
def text(n):
    out = bytearray()
    while len(out) < n:
        out += (rnd.choice(words) + " ").encode()
    return bytes(out[:n])
def put(rel, data):
    path = os.path.join(mnt, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
os.makedirs(os.path.join(mnt, "文档/2024/报告"))
os.makedirs(os.path.join(mnt, "photos/raw"))
os.makedirs(os.path.join(mnt, "empty/inner"))
put("readme.txt", b"tiny resident file\n")
put("文档/说明.txt", text(600))
put("文档/2024/报告/年度总结.txt", text(70000))
put("文档/2024/data.bin", bytes(rnd.getrandbits(8) for _ in range(20000)))
put("photos/raw/img_0001.raw", text(150000))
put("photos/空文件.dat", b"")
put("photos/exact.bin", text(8192))
# Files grown around each other: their runs interleave.
handles = [open(os.path.join(mnt, "photos", f"grow{i}.log"), "ab") for i in range(3)]
for step in range(12):
    for i, h in enumerate(handles):
        h.write(text(1500 + 700 * i))
        h.flush()
        os.fsync(h.fileno())
for h in handles:
    h.close()
for i in range(6):
    put(f"gone/file{i}.txt", text(3000 * (i + 1)))
put("deleted-big.bin", text(90000))
put("deleted-small.txt", b"short and gone\n")
os.sync()
for i in range(6):
    os.remove(os.path.join(mnt, f"gone/file{i}.txt"))
os.rmdir(os.path.join(mnt, "gone"))
os.remove(os.path.join(mnt, "deleted-big.bin"))
os.remove(os.path.join(mnt, "deleted-small.txt"))
PY
  umount "$tmp/mnt"
  zstd -19 -q -f "$tmp/v.img" -o "$here/$name.img.zst"
}

make_one ntfs-c512 16M -c 512
make_one ntfs-c1k 16M -c 1024
make_one ntfs-c2k 16M -c 2048
make_one ntfs-c4k 16M -c 4096
make_one ntfs-s4k 32M -s 4096
