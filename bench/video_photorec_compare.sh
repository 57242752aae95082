#!/usr/bin/env bash
# Fragmented camera clips rebuilt by us against PhotoRec 7.1: the images of
# tests/data/video/make-video-images.sh (FAT32 with 4 KiB and 512-byte
# clusters, exFAT with 32 KiB clusters; each clip deleted after it was
# written into scattered free space), then on each image
#   trovium-cli recover --scan --video mov --out OURS/mov --yes IMG
#   trovium-cli recover --scan --video mts --out OURS/mts --yes IMG
#   photorec /log /d PR/recup /cmd IMG options,paranoid,keep_corrupted_file_no,blocksize,CLUSTER,search
# (PhotoRec told the volume's cluster size: left alone it carves in 512-byte
# blocks) and how many clips each brought back whole: a file that ffmpeg decodes
# without an error, with the clip's frame count (ffprobe -count_frames) and
# the clip's decoded pictures (ffmpeg -map 0:v -f md5). Counted are the
# MOV/MP4 and 192-byte-packet MTS clips; the 188-byte-packet TS, which the MTS
# mode does not know, is shown apart.
#
#   bench/video_photorec_compare.sh [TROVIUM_CLI] [--images DIR] [--keep]
#
# --images reuses a folder the script made (the tests keep theirs in
# build/default/testdata/video-images). Making the images needs root for the
# exFAT one (loop device and FUSE). Needs ffmpeg, photorec (Debian testdisk).
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
cli="$here/build/default/bin/trovium-cli"
images=
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --images) images="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    *) cli="$1"; shift ;;
  esac
done
for tool in python3 ffmpeg ffprobe photorec; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps.sh)" >&2; exit 2; }
done
[ -x "$cli" ] || { echo "$cli is missing: build trovium-cli first" >&2; exit 2; }

work="$(mktemp -d /tmp/video-compare-XXXXXX)"
if [ "$keep" = 1 ]; then echo "work folder: $work"; else trap 'rm -rf "$work"' EXIT; fi
if [ -z "$images" ]; then
  images="$work/images"
  bash "$here/tests/data/video/make-video-images.sh" "$images" >&2
fi
images=$(cd "$images" && pwd)
[ -f "$images/manifest.txt" ] || { echo "$images/manifest.txt is missing" >&2; exit 2; }

declare -A cluster=([fat32-video-c4k.img]=4096 [fat32-video-c512.img]=512 [exfat-video.img]=32768)
for img in $(awk '!/^#/ { print $1 }' "$images/manifest.txt" | uniq); do
  for mode in mov mts; do
    if ! "$cli" recover --scan --video "$mode" --out "$work/ours/$img/$mode" --yes "$images/$img" \
      >"$work/ours-$img-$mode.out" 2>&1; then
      echo "$img: trovium-cli recover --video $mode failed:" >&2
      tail -5 "$work/ours-$img-$mode.out" >&2
    fi
  done
  mkdir -p "$work/pr/$img"  # photorec makes recup.1 but not the folder above it; its log goes to the working folder
  (cd "$work/pr/$img" && photorec /log /d "$work/pr/$img/recup" /cmd "$images/$img" \
    "options,paranoid,keep_corrupted_file_no,blocksize,${cluster[$img]:-512},search") >"$work/photorec-$img.out" 2>&1 ||
    { echo "$img: photorec failed" >&2; tail -5 "$work/photorec-$img.out" >&2; }
done

python3 - "$images" "$work" <<'PY'
import os, subprocess, sys
images, work = sys.argv[1], sys.argv[2]
VIDEO = (".mov", ".mp4", ".3gp", ".m4v", ".mts", ".m2ts", ".ts")

def run(*args):
    return subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True, text=True)

def decode(path):
    errors = run("ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-").stderr.strip()
    frames = run("ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                 "stream=nb_read_frames", "-of", "csv=p=0", path).stdout.split()
    pictures = run("ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:v:0", "-f", "md5", "-").stdout.strip()
    return errors, int(frames[0]) if frames and frames[0].isdigit() else -1, pictures

def whole_set(folder):
    found = set()
    for root, _, files in os.walk(folder):
        for f in files:
            if f.lower().endswith(VIDEO):
                errors, frames, pictures = decode(os.path.join(root, f))
                if not errors and pictures:
                    found.add((frames, pictures))
    return found

clips = {}
for line in open(os.path.join(images, "manifest.txt")):
    if line.startswith("#") or not line.strip():
        continue
    img, name, kind, pieces, frames = line.split()[:5]
    clips.setdefault(img, []).append((name, kind, int(pieces), int(frames)))
originals = {}
total = {"ours": [0, 0], "photorec": [0, 0]}
for img, rows in clips.items():
    ours = whole_set(os.path.join(work, "ours", img))
    theirs = whole_set(os.path.join(work, "pr", img))
    counted = {"ours": 0, "photorec": 0}
    n = 0
    detail = []
    for name, kind, pieces, frames in rows:
        if name not in originals:
            originals[name] = decode(os.path.join(images, "originals", name))[2]
        key = (frames, originals[name])
        got = [who for who, s in (("ours", ours), ("photorec", theirs)) if key in s]
        detail.append(f"  {name:13} {kind:4} {pieces} pieces: " + (", ".join(got) if got else "neither"))
        if kind == "ts":
            continue
        n += 1
        for who in got:
            counted[who] += 1
    for who in counted:
        total[who][0] += counted[who]
        total[who][1] += n
    print(f"{img}: ours {counted['ours']}/{n}, photorec {counted['photorec']}/{n}")
    print("\n".join(detail))
print(f"all: ours {total['ours'][0]}/{total['ours'][1]}, photorec {total['photorec'][0]}/{total['photorec'][1]}")
PY
