#!/usr/bin/env bash
# Deep scan plus post-scan processing of a 4 GiB image holding an NTFS volume
# of 50 000 files that was quick-formatted afterwards (mkntfs -Q over the
# populated volume), timed as a user runs it: the whole
# `trovium-cli scan IMG --json FILE` process under /usr/bin/time -v.
#
#   bench/postscan_bench.sh [FOLDER [TROVIUM_CLI]] [--runs N]
#
# FOLDER (default build/bench-data of this repository) receives postscan-50k.img when it is
# missing; making it needs root (an ntfs-3g mount) and takes some minutes.
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
folder="$repo/build/bench-data"
cli=""
runs=1
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done
[ ${#args[@]} -ge 1 ] && folder="${args[0]}"
[ ${#args[@]} -ge 2 ] && cli="${args[1]}"
if [ -z "$cli" ]; then
  cli="$repo/build/default/bin/trovium-cli"
fi

image="$folder/postscan-50k.img"
folders=2000
per_folder=25
start_sector=2048
image_bytes=$((4 * 1024 * 1024 * 1024 + start_sector * 512))

make_image() {
  if [ "$(id -u)" != 0 ]; then
    echo "$image is missing and making it needs root (an ntfs-3g mount)" >&2
    exit 2
  fi
  local part="$folder/postscan-50k.vol" mnt="$folder/postscan-50k.mnt"
  echo "making $image ..."
  rm -f "$part"
  truncate -s $((image_bytes - start_sector * 512)) "$part"
  mkntfs -F -Q -q -p $start_sector -L POSTSCAN50K "$part" >/dev/null 2>&1
  mkdir -p "$mnt"
  ntfs-3g "$part" "$mnt"
  # 2000 folders of 25 files, as folders usually are (a volume is placed from
  # a folder of 3 to 30 files whose index block survived): most files small
  # (resident in their FILE record), every tenth of a size between 1 and
  # 60 KiB so that the volume holds runs of data of many lengths as well.
  python3 - "$mnt" "$folders" "$per_folder" <<'PY'
import os, sys
mnt, folders, per = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for d in range(folders):
    path = os.path.join(mnt, "folder_%03d" % d)
    os.mkdir(path)
    for f in range(per):
        name = os.path.join(path, "document_%05d.txt" % f)
        line = ("file %d/%d of the post-scan benchmark\n" % (d, f)).encode()
        with open(name, "wb") as out:
            if f % 10 == 0:
                size = 1024 + (d * per + f) * 7919 % (60 * 1024)
                out.write((line * (size // len(line) + 1))[:size])
            else:
                out.write(line)
PY
  umount "$mnt"
  rmdir "$mnt"
  # The quick format: a new, empty file system over the populated one.
  mkntfs -F -Q -q -p $start_sector -L FORMATTED "$part" >/dev/null 2>&1
  truncate -s "$image_bytes" "$image.part"
  echo "start=$start_sector, type=7" | sfdisk -q "$image.part" >/dev/null
  dd if="$part" of="$image.part" bs=4M seek=$((start_sector * 512)) oflag=seek_bytes conv=notrunc,sparse status=none
  rm -f "$part"
  mv "$image.part" "$image"
}

mkdir -p "$folder"
[ -f "$image" ] || make_image
if [ "${MAKE_ONLY:-0}" = 1 ]; then exit 0; fi
[ -x "$cli" ] || { echo "$cli is missing: build trovium-cli first" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (Debian time)" >&2; exit 2; }

work="$(mktemp -d /tmp/postscan-bench-XXXXXX)"
trap 'rm -rf "$work"' EXIT
echo "image: $image ($(stat -c %s "$image") bytes), $runs run(s) of: trovium-cli scan IMG --json FILE"
printf '%-4s %9s %9s %10s %8s %12s  %s\n' run wall_s scan_s postscan_s share peak_MiB volumes
for run in $(seq 1 "$runs"); do
  /usr/bin/time -v -o "$work/time.txt" "$cli" scan "$image" --json "$work/scan.json" >"$work/summary.txt" 2>"$work/err.txt" ||
    { echo "scan failed:" >&2; cat "$work/err.txt" >&2; exit 1; }
  python3 - "$work" "$run" <<'PY'
import json, re, sys
work, run = sys.argv[1], sys.argv[2]
t = open(work + "/time.txt").read()
wall = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): (.*)", t).group(1).split(":")
wall_s = sum(float(x) * 60 ** i for i, x in enumerate(reversed(wall)))
rss_mib = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", t).group(1)) / 1024
doc = json.load(open(work + "/scan.json"))
tm = doc["timing"]
vols = ", ".join(f"{v['index']}:{v['fs'] or 'found'}:{v['file_count']}" for v in doc["volumes"])
share = tm["post_scan_seconds"] / wall_s if wall_s else 0
print(f"{run:<4} {wall_s:9.2f} {tm['scan_seconds']:9.2f} {tm['post_scan_seconds']:10.2f} {share:8.1%} {rss_mib:12.1f}  {vols}")
PY
done
grep -A100 "Volumes after the scan" "$work/summary.txt" | head -20
