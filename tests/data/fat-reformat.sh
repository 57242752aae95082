#!/bin/sh
# Builds fat-reformat-c4k.img.zst and fat-reformat-c512.img.zst: a FAT32
# volume (mkfs.fat; 4 KiB clusters on 260 MiB, 512-byte clusters on 34 MiB:
# mtools needs the cluster count of a real FAT32) filled through mtools
# with three folder trees and a file in the root, then formatted again with
# mkfs.fat over the same image (same size and cluster size, another volume
# id and label). The new format rewrites the boot sector, the FATs and the
# root folder; the old folders' clusters and the files' data stay behind.
#   rootfile.bin                          lost with the old root folder
#   Alpha/a1.bin, Alpha/Long name file.txt
#   Alpha/Beta/b1.bin, Alpha/Beta/Gamma/g1.bin
#   Delta/d1.bin, Delta/Epsilon/e1.bin
#   Zeta/z1.bin, Zeta/z2.bin
# File contents follow Pattern(seed, length): byte i = (i * 131 + seed * 17 +
# i / 509) mod 256. Writes fat-reformat.md5.txt ("md5 size path" of every
# file written). Needs mkfs.fat and mtools; no root.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export MTOOLS_SKIP_CHECK=1

TREE="$tmp/tree" python3 - <<'PY'
import os
root = os.environ["TREE"]
def pattern(seed, n):
    return bytes((i * 131 + seed * 17 + i // 509) % 256 for i in range(n))
files = [
    ("rootfile.bin", 1, 4000),
    ("Alpha/a1.bin", 2, 3000),
    ("Alpha/Long name file.txt", 3, 12000),
    ("Alpha/Beta/b1.bin", 4, 7000),
    ("Alpha/Beta/Gamma/g1.bin", 5, 20000),
    ("Delta/d1.bin", 6, 5000),
    ("Delta/Epsilon/e1.bin", 7, 65553),
    ("Zeta/z1.bin", 8, 1500),
    ("Zeta/z2.bin", 9, 40000),
]
for path, seed, n in files:
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as f:
        f.write(pattern(seed, n))
PY
(cd "$tmp/tree" && find . -type f | sort | while read -r f; do
   printf '%s %s %s\n' "$(md5sum < "$f" | cut -d' ' -f1)" "$(stat -c %s "$f")" "${f#./}"
 done) > "$here/fat-reformat.md5.txt"

for variant in c4k:8:260M c512:1:34M; do
  name=${variant%%:*}
  rest=${variant#*:}
  spc=${rest%%:*}
  size=${rest#*:}
  img="$tmp/$name.img"
  truncate -s "$size" "$img"
  mkfs.fat -F 32 -s "$spc" -i 11111111 -n OLDVOL "$img" >/dev/null
  # Folders first, then the files, one folder at a time.
  for d in Alpha Alpha/Beta Alpha/Beta/Gamma Delta Delta/Epsilon Zeta; do mmd -i "$img" "::/$d"; done
  (cd "$tmp/tree" && find . -type f | sort | while read -r f; do
     mcopy -i "$img" "$f" "::/${f#./}"
   done)
  mkfs.fat -F 32 -s "$spc" -i 22222222 -n NEWVOL "$img" >/dev/null
  zstd -19 -q -f "$img" -o "$here/fat-reformat-$name.img.zst"
done
