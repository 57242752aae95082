#!/usr/bin/env bash
# Makes the small movies the movie-header tests read: 2 s of ffmpeg's test
# picture (H.264) and tone (AAC), with a fixed creation time, as
#   mp4-tail.mp4     movie header after the media data (as cameras write it)
#   mp4-faststart.mp4 movie header before the media data
#   mov-tail.mov     QuickTime
#   mp4-audio-first.mp4 the audio track ahead of the video track
# and beside each, FILE.pos.txt: the file offset of every video packet as
# ffprobe reads it, one a line. Run from this folder; writes FILE.zst.
set -euo pipefail
cd "$(dirname "$0")"

created=2024-05-17T10:20:30Z
src=(-f lavfi -i testsrc=size=160x120:rate=10 -f lavfi -i sine=frequency=440)
enc=(-t 2 -c:v libx264 -preset ultrafast -crf 51 -g 10 -c:a aac -b:a 16k -ac 1 -metadata creation_time=$created
     -fflags +bitexact -flags:v +bitexact -flags:a +bitexact)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ffmpeg -v error -y "${src[@]}" -map 0:v -map 1:a "${enc[@]}" "$work/mp4-tail.mp4"
ffmpeg -v error -y "${src[@]}" -map 0:v -map 1:a "${enc[@]}" -movflags +faststart "$work/mp4-faststart.mp4"
ffmpeg -v error -y "${src[@]}" -map 0:v -map 1:a "${enc[@]}" -f mov "$work/mov-tail.mov"
ffmpeg -v error -y "${src[@]}" -map 1:a -map 0:v "${enc[@]}" "$work/mp4-audio-first.mp4"

for f in mp4-tail.mp4 mp4-faststart.mp4 mov-tail.mov mp4-audio-first.mp4; do
  ffprobe -v error -select_streams v:0 -show_entries packet=pos -of csv=p=0 "$work/$f" > "$f.pos.txt"
  zstd -q -19 -f "$work/$f" -o "$f.zst"
done
