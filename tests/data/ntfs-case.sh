#!/bin/sh
# Builds ntfs-case.img.zst: a small NTFS volume (mkntfs, written through
# ntfs-3g, whose names are case-sensitive) holding names that only differ in
# case, as case-insensitive outputs (FAT, exFAT, NTFS) cannot hold them side
# by side: Same.txt, same.txt and SAME.txt in one folder, folders Photos and
# photos, and a deleted "Report Final.txt" beside an existing
# "report final.txt". Every file holds its own path, so a test can tell whose
# bytes landed where. Needs root (FUSE).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
cleanup() { umount "$tmp/mnt" 2>/dev/null || true; rm -rf "$tmp"; }
trap cleanup EXIT
truncate -s 8M "$tmp/v.img"
mkntfs -F -Q -q -L CASE "$tmp/v.img"
mkdir "$tmp/mnt"
ntfs-3g "$tmp/v.img" "$tmp/mnt"
TMPMNT="$tmp/mnt" python3 - <<'PY'
import os
mnt = os.environ["TMPMNT"]
def put(rel, repeat=40):
    path = os.path.join(mnt, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(("%s\n" % rel).encode() * repeat)
for rel in ["docs/Same.txt", "docs/same.txt", "docs/SAME.txt", "docs/other.txt",
            "Photos/a.jpg", "photos/a.jpg", "photos/b.jpg",
            "report final.txt", "Report Final.txt", "README", "readme"]:
    put(rel)
os.sync()
os.remove(os.path.join(mnt, "Report Final.txt"))
PY
umount "$tmp/mnt"
fls -r -p "$tmp/v.img" > "$here/ntfs-case.img.fls.txt"
zstd -19 -q -f "$tmp/v.img" -o "$here/ntfs-case.img.zst"
