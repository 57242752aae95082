#!/usr/bin/env bash
# Files carved from a raw image, ours against PhotoRec's: the carving corpus
# (tests/data/corpus) laid into an image by make-scan-image.py, then
#   trovium-cli recover IMG --scan --out OURS
#   photorec /log /d PR/recup /cmd IMG partition_none,options,paranoid,search
# and, by file type, how many corpus files each brought back byte-identical
# (an output file with the corpus file's MD5), of all files and of those whose
# size rule names their size.
#
#   bench/carve_compare.sh [TROVIUM_CLI] [--seed N] [--keep]
#
# Needs python3, zstd, photorec (Debian testdisk) and ImageMagick (the two
# large generated files; skipped without it).
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
cli="$here/build/default/bin/trovium-cli"
seed=1
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --seed) seed="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    *) cli="$1"; shift ;;
  esac
done
for tool in python3 zstd photorec; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps.sh)" >&2; exit 2; }
done
[ -x "$cli" ] || { echo "$cli is missing: build trovium-cli first" >&2; exit 2; }

work="$(mktemp -d /tmp/carve-compare-XXXXXX)"
if [ "$keep" = 1 ]; then echo "work folder: $work"; else trap 'rm -rf "$work"' EXIT; fi

# The corpus as make-scan-image.py reads it: files/ and MANIFEST.json, with
# the manifest cut to the files the repository holds.
corpus="$here/tests/data/corpus"
mkdir -p "$work/corpus/files"
cp "$corpus"/make-scan-image.py "$corpus"/size_model.py "$corpus"/filetypes.py "$work/corpus/"
for f in "$corpus"/size/*.zst "$corpus"/scan/*.zst; do
  zstd -d -q -f "$f" -o "$work/corpus/files/$(basename "${f%.zst}")"
done
zstd -d -q -c "$corpus/MANIFEST.json.zst" | python3 -c '
import json, os, sys
m = json.load(sys.stdin)
for f in m["files"]:  # the repository holds the gzip-stored ones unpacked
    f["path"], f["stored_gzip"] = "files/" + f["name"], False
m["files"] = [f for f in m["files"] if os.path.exists(os.path.join(sys.argv[1], f["path"]))]
json.dump(m, open(os.path.join(sys.argv[1], "MANIFEST.json"), "w"))
' "$work/corpus"
python3 "$work/corpus/make-scan-image.py" --seed "$seed" --out "$work/scan.img" --manifest "$work/corpus/MANIFEST.json" >&2

t0=$(date +%s.%N)
"$cli" recover "$work/scan.img" --scan --out "$work/ours" --overwrite overwrite --json >"$work/ours.json" 2>"$work/ours.err" ||
  { echo "trovium-cli recover --scan failed ($?):" >&2; cat "$work/ours.err" >&2; exit 1; }
t1=$(date +%s.%N)
mkdir -p "$work/pr"  # photorec makes recup.1 but not the folder above it; its log goes to the working folder
(cd "$work" && photorec /log /d "$work/pr/recup" /cmd "$work/scan.img" partition_none,options,paranoid,search) >"$work/photorec.out" 2>&1 ||
  { echo "photorec failed ($?)" >&2; tail -20 "$work/photorec.out" >&2; exit 1; }
t2=$(date +%s.%N)

python3 - "$work" "$t0" "$t1" "$t2" <<'PY'
import collections, hashlib, json, os, sys
work, t0, t1, t2 = sys.argv[1], *map(float, sys.argv[2:5])

def md5s(root):
    out = collections.Counter()
    count = 0
    for d, _, names in os.walk(root):
        for n in names:
            if n in ("report.json", "report.xml", "photorec.ses", "photorec.log"):
                continue
            h = hashlib.md5()
            with open(os.path.join(d, n), "rb") as f:
                for b in iter(lambda: f.read(1 << 20), b""):
                    h.update(b)
            out[h.hexdigest()] += 1
            count += 1
    return out, count

layout = json.load(open(os.path.join(work, "scan.layout.json")))
ours, ours_n = md5s(os.path.join(work, "ours"))
pr, pr_n = md5s(os.path.join(work, "pr"))
rows = collections.OrderedDict()
totals = [0, 0, 0, 0, 0, 0]
missing_sized = []
for f in sorted(layout["files"], key=lambda e: (str(e["type_extension"]), e["name"])):
    ext = f["type_extension"] or "(none)"
    r = rows.setdefault(ext, [0, 0, 0, 0, 0, 0])
    sized = bool(f["exact_size_expected"])
    a, b = f["md5"] in ours, f["md5"] in pr
    for i, v in enumerate((1, a, b, sized, sized and a, sized and b)):
        r[i] += int(v)
        totals[i] += int(v)
    if sized and not a:
        missing_sized.append(f["name"])
print(f"image: {layout['image_size']} bytes, {len(layout['files'])} files (seed {layout['seed']})")
print(f"{'type':8} {'files':>5} {'ours':>5} {'photorec':>8} | {'sized':>5} {'ours':>5} {'photorec':>8}")
for ext, r in rows.items():
    print(f"{ext:8} {r[0]:5} {r[1]:5} {r[2]:8} | {r[3]:5} {r[4]:5} {r[5]:8}")
print(f"{'total':8} {totals[0]:5} {totals[1]:5} {totals[2]:8} | {totals[3]:5} {totals[4]:5} {totals[5]:8}")
print(f"files written: ours {ours_n}, photorec {pr_n}; time: ours {t1 - t0:.1f} s, photorec {t2 - t1:.1f} s")
if missing_sized:
    print("sized files ours did not bring back whole: " + ", ".join(missing_sized))
sys.exit(1 if missing_sized or totals[1] < totals[2] else 0)
PY
