#!/bin/sh
# Usage: ntfs-reformat.sh DIR
# Makes in DIR a populated NTFS volume and two quick-formatted copies of it,
# for the tests of volumes rebuilt from the file records a format left:
#   populated.img  mkntfs with 4 KiB clusters, filled through ntfs-3g with a
#                  few hundred files of seeded content and varied sizes
#                  (resident, one to a few clusters, up to 300 KiB) in nested
#                  folders of 3 to 30 entries, some written interleaved so
#                  their runs are fragmented;
#   manifest.txt   one line per file: path, size and MD5 of what was written;
#   same.img       populated.img formatted again with `mkntfs -Q -c 4096`;
#   other.img      populated.img formatted again with `mkntfs -Q -c 1024`.
# Needs root (FUSE). Takes a few seconds; the tests make the images at run time.
set -eu
out=$1
mkdir -p "$out"
tmp=$(mktemp -d)
cleanup() { umount "$tmp/mnt" 2>/dev/null || true; rm -rf "$tmp"; }
trap cleanup EXIT
mkdir "$tmp/mnt"

truncate -s 48M "$out/populated.img"
mkntfs -F -Q -q -c 4096 -L BEFORE "$out/populated.img" >/dev/null 2>&1
ntfs-3g "$out/populated.img" "$tmp/mnt"
TMPMNT="$tmp/mnt" MANIFEST="$out/manifest.txt" python3 - <<'PY'
import hashlib, os, random
mnt = os.environ["TMPMNT"]
rnd = random.Random(36)
words = ["data", "恢复", "photo", "文件", "archive", "report", "磁盘", "volume", "cluster", "record"]
written = {}
def content(n):
    if rnd.random() < 0.5:
        return bytes(rnd.getrandbits(8) for _ in range(n))
    out = bytearray()
    while len(out) < n:
        out += (rnd.choice(words) + " ").encode()
    return bytes(out[:n])
def size():
    r = rnd.random()
    if r < 0.15: return rnd.randint(1, 600)           # resident
    if r < 0.55: return rnd.randint(800, 12000)       # a few clusters
    if r < 0.90: return rnd.randint(12000, 80000)
    return rnd.randint(80000, 300000)
def put(rel, data):
    path = os.path.join(mnt, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    written[rel] = data
# Folders of 3 to 30 entries with long names, nested up to three deep.
folders = []
for top in range(6):
    base = f"folder-{top:02d}-archive of records"
    folders.append(base)
    for sub in range(rnd.randint(1, 3)):
        mid = f"{base}/subfolder {sub} 资料"
        folders.append(mid)
        if rnd.random() < 0.5:
            folders.append(f"{mid}/deeper level {sub}")
for folder in folders:
    os.makedirs(os.path.join(mnt, folder), exist_ok=True)
    for i in range(rnd.randint(4, 22)):
        put(f"{folder}/document number {i:03d} of this folder.bin", content(size()))
# Files grown around each other: their runs interleave.
os.makedirs(os.path.join(mnt, "fragmented logs"))
handles = {f"fragmented logs/grown log file {i}.log": bytearray() for i in range(6)}
files = {rel: open(os.path.join(mnt, rel), "ab") for rel in handles}
for step in range(10):
    for i, (rel, h) in enumerate(files.items()):
        chunk = content(3000 + 1100 * i)
        h.write(chunk)
        h.flush()
        os.fsync(h.fileno())
        handles[rel] += chunk
for rel, h in files.items():
    h.close()
    written[rel] = bytes(handles[rel])
os.sync()
with open(os.environ["MANIFEST"], "w", encoding="utf-8") as m:
    for rel in sorted(written):
        m.write(f"{rel}\t{len(written[rel])}\t{hashlib.md5(written[rel]).hexdigest()}\n")
PY
umount "$tmp/mnt"
cp "$out/populated.img" "$out/same.img"
cp "$out/populated.img" "$out/other.img"
mkntfs -F -Q -q -c 4096 -L AFTER "$out/same.img" >/dev/null 2>&1
mkntfs -F -Q -q -c 1024 -L AFTER "$out/other.img" >/dev/null 2>&1
