#!/usr/bin/env bash
# Makes the fragmented-video images the video rebuild tests run on, into
# OUTDIR (the images are not kept in the repository: video does not compress).
#
#   make-video-images.sh OUTDIR
#
# OUTDIR/originals/ holds camera-like clips encoded by ffmpeg from its test
# picture and tone, bit-exact so that every run makes the same bytes:
#   MOV_0001.MP4  H.264 + AAC, movie header after the media data
#   MOV_0002.MP4  the same with the movie header first (faststart)
#   MVI_0003.MOV  QuickTime
#   MOV_0004.MP4  an access-unit delimiter at the start of every video sample
#   00005.MTS     192-byte packets (time stamp + transport packet), video on
#   00006.MTS     PID 0x1011, AC-3 audio on 0x1100, PAT first, no SDT, padded
#                 to whole 6144-byte aligned units, as camcorders write them
#   CLIP0007.TS   plain 188-byte packets, same PIDs
# and three volumes where the clips were written into scattered free space
# and deleted again:
#   fat32-video-c4k.img   FAT32, 4 KiB clusters (272 MiB: mtools needs the
#                         cluster count of a real FAT32)
#   fat32-video-c512.img  FAT32, 512-byte clusters (48 MiB)
#   exfat-video.img       exFAT, 4096-byte sectors, 32 KiB clusters (96 MiB), written through
#                         exfat-fuse on a loop device (needs root and FUSE;
#                         without them OUTDIR/exfat-skipped.txt says why)
# Each volume: the clips' folder made first, then the volume filled with
# files of random bytes; of these, the ones sized and placed to become the
# holes each clip is to fall into (in a planned number of pieces, each at
# least 128 KiB for MOV/MP4, 512 KiB for MTS and TS) are deleted, with every
# third file further on; then the clips are written one by one, their pieces
# counted, and the clips deleted. mtools allocates after the last allocated
# cluster, so the FAT volumes are filled to the brim first; exfat-fuse starts
# a new file at the first free cluster.
#
# OUTDIR/manifest.txt: one line per clip and volume,
#   image name kind fragments frames size md5
# kind mov (MOV/MP4), mts (192-byte packets) or ts (188-byte packets);
# fragments as the file system held the clip before it was deleted: mshowfat's
# cluster ranges on FAT, the runs of the sectors Sleuth Kit's istat lists on
# exFAT; frames as ffprobe counts them.
#
# Needs ffmpeg, ffprobe, python3, mkfs.fat, mtools, mkfs.exfat, exfat-fuse,
# losetup and Sleuth Kit (fls, istat).
set -euo pipefail

out=${1:?usage: make-video-images.sh OUTDIR}
for tool in ffmpeg ffprobe python3 md5sum mkfs.fat mcopy mdel mmd mdir mshowfat mkfs.exfat mount.exfat-fuse \
  losetup fls istat; do
  command -v "$tool" >/dev/null || { echo "make-video-images: $tool is missing" >&2; exit 2; }
done
# A fixed time for the entries mtools writes, so that the FAT images come out the same each run.
export MTOOLS_SKIP_CHECK=1 LC_ALL=C SOURCE_DATE_EPOCH=1715941230

mkdir -p "$out/originals"
out=$(cd "$out" && pwd)
orig=$out/originals
tmp=$(mktemp -d)
mnt=
loop=
cleanup() {
  if [ -n "$mnt" ]; then umount "$mnt" 2>/dev/null || true; fi
  if [ -n "$loop" ]; then losetup -d "$loop" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT
rm -f "$out"/*.img "$out/manifest.txt" "$out/exfat-skipped.txt"

# --- The clips ---------------------------------------------------------------

exact=(-fflags +bitexact -flags +bitexact -map_metadata -1)
# One x264 thread: its output depends on its thread count, by default the machine's cores.
h264() { echo -c:v libx264 -preset veryfast -threads 1 -pix_fmt yuv420p -b:v "$1" -maxrate "$1" -bufsize "$1" -g "$2"; }
clip() {  # size rate seconds tone -> the two test sources
  echo -f lavfi -i "testsrc2=size=$1:rate=$2" -f lavfi -i "sine=frequency=$4:sample_rate=48000" -t "$3" -map 0:v -map 1:a
}
# shellcheck disable=SC2046
{
  # Cameras put an access-unit delimiter (00 00 00 02 09 ..) before every
  # frame. MVI_0003 is a phone-like clip without one and without sound, its
  # frames of over 8 KiB one after another, found by their chained unit
  # lengths (ffmpeg interleaves sound frame by frame, which no camera does).
  ffmpeg -v error -y $(clip 640x360 30 4 523) $(h264 9000k 15) -bf 0 -c:a aac -b:a 128k \
    -bsf:v h264_metadata=aud=insert "${exact[@]}" "$orig/MOV_0001.MP4"
  ffmpeg -v error -y $(clip 320x240 25 3 659) $(h264 6000k 25) -c:a aac -b:a 96k -bsf:v h264_metadata=aud=insert \
    "${exact[@]}" -movflags +faststart "$orig/MOV_0002.MP4"
  ffmpeg -v error -y $(clip 480x270 25 5 440) $(h264 8000k 12) -bf 0 -an "${exact[@]}" -f mov "$orig/MVI_0003.MOV"
  ffmpeg -v error -y $(clip 640x360 30 6 587) $(h264 2300k 15) -c:a aac -b:a 128k -bsf:v h264_metadata=aud=insert \
    "${exact[@]}" "$orig/MOV_0004.MP4"
  ts=(-f mpegts -mpegts_pmt_start_pid 0x100 -mpegts_start_pid 0x1011 -streamid 0:0x1011 -streamid 1:0x1100)
  ffmpeg -v error -y $(clip 640x360 25 5 392) $(h264 2800k 12) -c:a ac3 -b:a 192k "${exact[@]}" "${ts[@]}" \
    -mpegts_m2ts_mode 1 "$tmp/00005.MTS"
  ffmpeg -v error -y $(clip 480x270 30 6 698) $(h264 1800k 15) -c:a ac3 -b:a 192k "${exact[@]}" "${ts[@]}" \
    -mpegts_m2ts_mode 1 "$tmp/00006.MTS"
  ffmpeg -v error -y $(clip 640x360 25 4 784) $(h264 2600k 12) -c:a ac3 -b:a 192k "${exact[@]}" "${ts[@]}" \
    -mpegts_m2ts_mode 0 "$orig/CLIP0007.TS"
}
# ffmpeg's 192-byte streams start with an SDT and carry arrival time stamps
# derived from a variable rate, which no camcorder writes: drop the SDT (so
# the stream opens with PAT, counter 0), stamp the packets from 0 at a steady
# 8 Mbit/s, and pad with null packets to whole aligned units of 32 packets.
python3 - "$tmp/00005.MTS" "$orig/00005.MTS" "$tmp/00006.MTS" "$orig/00006.MTS" <<'PY'
import sys
args = sys.argv[1:]
for src, dst in zip(args[0::2], args[1::2]):
    data = open(src, "rb").read()
    assert len(data) % 192 == 0
    packets = [data[i + 4:i + 192] for i in range(0, len(data), 192)]
    packets = [p for p in packets if ((p[1] & 0x1F) << 8 | p[2]) != 0x0011]
    null_cc = 0
    while len(packets) % 32:
        packets.append(bytes([0x47, 0x1F, 0xFF, 0x10 | null_cc]) + b"\xff" * 184)
        null_cc = (null_cc + 1) % 16
    tick = 192 * 8 * 27_000_000 // 8_000_000  # 27 MHz clock per packet
    with open(dst, "wb") as f:
        for i, p in enumerate(packets):
            f.write(((i * tick) & 0x3FFFFFFF).to_bytes(4, "big") + p)
PY

names=(MOV_0001.MP4 MOV_0002.MP4 MVI_0003.MOV MOV_0004.MP4 00005.MTS 00006.MTS CLIP0007.TS)
kind_of() { case "$1" in *.MTS) echo mts ;; *.TS) echo ts ;; *) echo mov ;; esac; }
declare -A frames md5 size
for n in "${names[@]}"; do
  frames[$n]=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 \
    "$orig/$n" | awk 'NF && !seen++')  # a transport stream lists its stream once more per program
  md5[$n]=$(md5sum <"$orig/$n" | cut -d' ' -f1)
  size[$n]=$(stat -c %s "$orig/$n")
done

# --- The layout ----------------------------------------------------------------

# plan IMAGE CLUSTER FREE TAIL name:pieces...: writes $tmp/fill/FNNNN.BIN
# (random bytes, in the order they are to be written), $tmp/holes.txt (the
# ones to delete) and $tmp/plan.txt ("name pieces"). Before each hole stands
# a kept file; a clip's holes hold exactly its clusters, in pieces of at
# least 128 KiB (MOV/MP4) or 512 KiB (MTS, TS). Then more fill, every third
# file deleted: TAIL bytes of it, or with TAIL 0 up to the last of the FREE
# bytes (the folder's own growth counted, 32-byte entries).
plan() {
  rm -rf "$tmp/fill"
  mkdir "$tmp/fill"
  python3 - "$tmp" "$orig" "$@" <<'PY'
import os, random, sys
tmp, orig, image = sys.argv[1], sys.argv[2], sys.argv[3]
cluster, free, tail = int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6])
rng = random.Random(image)
files, holes, plan = [], [], []
def add(size, hole):
    files.append([f"F{len(files) + 1:04d}.BIN", size])
    if hole:
        holes.append(files[-1][0])
def clusters(size):
    return -(-size // cluster)
def sized(c):  # any size that takes exactly c clusters
    return rng.randint((c - 1) * cluster + 1, c * cluster)
for wanted in sys.argv[7:]:
    name, pieces = wanted.split(":")
    need = clusters(os.path.getsize(os.path.join(orig, name)))
    least = clusters(512 << 10 if name.endswith("TS") else 128 << 10)
    pieces = max(1, min(int(pieces), need // least))
    cuts = sorted(rng.sample(range(1, need // least), pieces - 1))
    bounds = [0] + [c * least for c in cuts] + [need]
    for a, b in zip(bounds, bounds[1:]):
        add(rng.randint(8 << 10, 600 << 10), False)
        add(sized(b - a), True)
    plan.append(f"{name} {pieces}")
add(rng.randint(8 << 10, 600 << 10), False)
per = cluster // 32
def folder_growth(n):  # clusters the folder takes beyond its first, with "." and ".."
    return -(-(n + 2) // per) - 1
used = sum(clusters(s) for _, s in files)
if tail:
    while tail > 0:
        add(rng.randint(64 << 10, 4 << 20), len(files) % 3 == 0)
        tail -= clusters(files[-1][1]) * cluster
else:
    room = free // cluster - used - folder_growth(len(files) + 1)
    while room > 0:
        c = min(room, clusters(rng.randint(64 << 10, 4 << 20)))
        add(sized(c), len(files) % 3 == 0)
        used += c
        room = free // cluster - used - folder_growth(len(files) + 1)
    left = free // cluster - used - folder_growth(len(files))
    files[-1][1] += left * cluster  # too little room for one more entry and a cluster
for name, size in files:
    with open(os.path.join(tmp, "fill", name), "wb") as f:
        f.write(rng.randbytes(size))
open(os.path.join(tmp, "holes.txt"), "w").write("".join(h + "\n" for h in holes))
open(os.path.join(tmp, "plan.txt"), "w").write("".join(p + "\n" for p in plan))
PY
}

manifest() {  # image name fragments
  printf '%s %s %s %s %s %s %s\n' "$1" "$2" "$(kind_of "$2")" "$3" "${frames[$2]}" "${size[$2]}" "${md5[$2]}" \
    >>"$tmp/manifest.txt"
}

check_pieces() {  # image name measured: the layout must have come out as planned
  local want
  want=$(awk -v n="$2" '$1 == n { print $2 }' "$tmp/plan.txt")
  [ "$want" = "$3" ] || { echo "make-video-images: $1: $2 in $3 pieces, planned $want" >&2; exit 1; }
}

mtools_free() { mdir -i "$1" ::/ | sed -n 's/ bytes free//p' | tail -1 | tr -dc 0-9; }

# fat_image NAME MIB SECTORS_PER_CLUSTER name:pieces...
fat_image() {
  local name=$1 mib=$2 spc=$3
  shift 3
  local img=$tmp/$name v pieces
  truncate -s "${mib}M" "$img"
  mkfs.fat -F 32 -s "$spc" -n CAMERA -i 20240517 --invariant "$img" >/dev/null
  mmd -i "$img" ::/DCIM ::/DCIM/100MEDIA ::/FILL
  plan "$name" $((spc * 512)) "$(mtools_free "$img")" 0 "$@"
  mcopy -i "$img" "$tmp"/fill/F*.BIN ::/FILL/
  [ "$(mtools_free "$img")" = 0 ] || { echo "make-video-images: $name not filled to the brim" >&2; exit 1; }
  sed 's|^|::/FILL/|' "$tmp/holes.txt" | xargs mdel -i "$img"
  for v in "$@"; do
    v=${v%%:*}
    mcopy -i "$img" "$orig/$v" "::/DCIM/100MEDIA/$v"
    pieces=$(mshowfat -i "$img" "::/DCIM/100MEDIA/$v" | grep -o '<' | wc -l)
    check_pieces "$name" "$v" "$pieces"
    manifest "$name" "$v" "$pieces"
  done
  for v in "$@"; do mdel -i "$img" "::/DCIM/100MEDIA/${v%%:*}"; done
  mv "$img" "$out/$name"
}

# Runs of consecutive sectors among those istat lists for the file (it pads
# the last cluster with sector numbers 0).
istat_pieces() {  # image inode
  istat "$1" "$2" | sed -n '/^Sectors:/,$p' | tail -n +2 | tr -s ' \n' '\n\n' | grep -E '^[1-9][0-9]*$' |
    awk 'NR == 1 || $1 != last + 1 { runs++ } { last = $1 } END { print runs + 0 }'
}

# exfat_image NAME MIB CLUSTER name:pieces...
exfat_image() {
  local name=$1 mib=$2 cluster=$3
  shift 3
  local img=$tmp/$name v inode pieces
  truncate -s "${mib}M" "$img"
  # Made on a loop device of 4096-byte sectors, as large cards present
  # themselves: mkfs.exfat takes the device's sector size.
  loop=$(losetup -b 4096 -f --show "$img")
  mkfs.exfat -c "$((cluster / 1024))K" -L CAMERA "$loop" >/dev/null
  mnt=$tmp/mnt
  mkdir -p "$mnt"
  mount.exfat-fuse "$loop" "$mnt"
  mkdir -p "$mnt/DCIM/100MEDIA" "$mnt/FILL"
  # exfat-fuse gives a new file the first free cluster and grows it into the
  # next free ones: no need to fill the volume to the brim.
  plan "$name" "$cluster" 0 $((16 << 20)) "$@"
  cp "$tmp"/fill/F*.BIN "$mnt/FILL/"
  sync -f "$mnt"
  sed "s|^|$mnt/FILL/|" "$tmp/holes.txt" | xargs rm
  for v in "$@"; do
    cp "$orig/${v%%:*}" "$mnt/DCIM/100MEDIA/"
    sync -f "$mnt"
  done
  umount "$mnt"
  for v in "$@"; do
    v=${v%%:*}
    inode=$(fls -r -p "$loop" | awk -v p="DCIM/100MEDIA/$v" '$NF == p { sub(":", "", $2); print $2 }')
    pieces=$(istat_pieces "$loop" "$inode")
    check_pieces "$name" "$v" "$pieces"
    manifest "$name" "$v" "$pieces"
  done
  mount.exfat-fuse "$loop" "$mnt"
  for v in "$@"; do rm "$mnt/DCIM/100MEDIA/${v%%:*}"; done
  umount "$mnt"
  mnt=
  losetup -d "$loop"
  loop=
  mv "$img" "$out/$name"
}

: >"$tmp/manifest.txt"
fat_image fat32-video-c4k.img 272 8 MOV_0001.MP4:3 MOV_0002.MP4:2 MVI_0003.MOV:4 MOV_0004.MP4:8 00005.MTS:3 \
  00006.MTS:2 CLIP0007.TS:2
fat_image fat32-video-c512.img 48 1 MOV_0001.MP4:6 MOV_0002.MP4:1 MVI_0003.MOV:2 MOV_0004.MP4:3 00005.MTS:2 \
  00006.MTS:3 CLIP0007.TS:2
skip=
if [ "$(id -u)" != 0 ]; then
  skip="needs root for a loop device and FUSE"
elif [ ! -c /dev/fuse ]; then
  skip="no /dev/fuse"
elif ! losetup -f >/dev/null 2>&1; then
  skip="no free loop device"
fi
if [ -n "$skip" ]; then
  echo "$skip" >"$out/exfat-skipped.txt"
else
  exfat_image exfat-video.img 96 32768 MOV_0001.MP4:2 MOV_0002.MP4:3 MVI_0003.MOV:5 MOV_0004.MP4:4 00005.MTS:3 \
    00006.MTS:2 CLIP0007.TS:2
fi
{
  echo "# image name kind fragments frames size md5"
  cat "$tmp/manifest.txt"
} >"$out/manifest.txt"
