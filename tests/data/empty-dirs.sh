#!/bin/sh
# Builds empty-dirs-ntfs.img.zst (mkntfs, written through ntfs-3g) and
# empty-dirs-fat.img.zst (mkfs.fat -F 32, written with mtools): the same tree
# of folders on both, most of them empty:
#   empty1/                       empty, depth 1
#   a/b/                          empty, depth 2
#   a/c/d/e/                      empty, depth 4
#   hold/x/, hold/y/z/            hold and y hold only empty folders
#   docs/readme.txt, docs/empty/  an empty folder beside a file
#   docs/onlydel/                 holds only a deleted file
#   gone/, docs/gone2/            deleted while empty
#   old/inner/                    deleted together (a deleted folder holding
#                                 only a deleted empty folder)
# Writes NAME.img.fls.txt, the listing of `fls -r -p`, beside each image.
# Needs root (FUSE) for the NTFS image.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
cleanup() { umount "$tmp/mnt" 2>/dev/null || true; rm -rf "$tmp"; }
trap cleanup EXIT

# NTFS through the FUSE driver.
truncate -s 8M "$tmp/ntfs.img"
mkntfs -F -Q -q -L EMPTYDIRS "$tmp/ntfs.img"
mkdir "$tmp/mnt"
ntfs-3g "$tmp/ntfs.img" "$tmp/mnt"
m="$tmp/mnt"
mkdir -p "$m/empty1" "$m/a/b" "$m/a/c/d/e" "$m/hold/x" "$m/hold/y/z" "$m/docs/empty" "$m/docs/onlydel" \
         "$m/gone" "$m/docs/gone2" "$m/old/inner"
printf 'read me\n' > "$m/docs/readme.txt"
printf 'deleted later\n' > "$m/docs/onlydel/dropped.txt"
sync
rm "$m/docs/onlydel/dropped.txt"
rmdir "$m/gone" "$m/docs/gone2" "$m/old/inner" "$m/old"
umount "$tmp/mnt"

# FAT32 through mtools.
truncate -s 34M "$tmp/fat.img"
mkfs.fat -F 32 -s 1 -n EMPTYDIRS "$tmp/fat.img" >/dev/null
export MTOOLS_SKIP_CHECK=1
f="-i $tmp/fat.img"
for d in empty1 a a/b a/c a/c/d a/c/d/e hold hold/x hold/y hold/y/z docs docs/empty docs/onlydel gone \
         docs/gone2 old old/inner; do
  mmd $f "::/$d"
done
printf 'read me\n' > "$tmp/readme.txt"
printf 'deleted later\n' > "$tmp/dropped.txt"
mcopy $f "$tmp/readme.txt" ::/docs/readme.txt
mcopy $f "$tmp/dropped.txt" ::/docs/onlydel/dropped.txt
mdel $f ::/docs/onlydel/dropped.txt
mrd $f ::/gone ::/docs/gone2
mdeltree $f ::/old

for n in ntfs fat; do
  fls -r -p "$tmp/$n.img" > "$here/empty-dirs-$n.img.fls.txt"
  zstd -19 -q -f "$tmp/$n.img" -o "$here/empty-dirs-$n.img.zst"
done
