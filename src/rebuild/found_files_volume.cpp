/*
 * Prepares carved-file hits for the found-files volume. Nested carves of one kind are absorbed,
 * carves starting where a listed file starts are hidden, and the rest become file records named by
 * LBA and kind. Hiding sets sub to kCarveHiddenSub, which each later step here skips;
 * AbsorbOverlappingHits also erases such hits.
 */
#include "rebuild/found_files_volume.h"

#include <algorithm>
#include <cstdio>

#include "rebuild/post_scan_steps.h"
#include "scan/kind_names.h"
#include "store/found_files.h"

namespace trovium {
namespace {

constexpr uint64_t kMinRecordTotal = 12;
// record_total must lie within these bounds for same-type listed files to hide carves.
constexpr uint64_t kMaxRecordTotal = 0x800000;

// The sector just past the hit, with payload rounded up: a hit at LBA 100 with 1025 bytes ends at
// 103.
uint64_t EndOf(const ScanHit& h) { return h.lba + (h.payload + 511) / 512; }

}  // namespace

std::string CarvedFileName(uint64_t lba, uint8_t kind) {
  char b[64];
  // LBA 0x10000002A gives "1_2a." followed by the kind name; an LBA below 2^32 gives just "2a.".
  const auto high = static_cast<unsigned>(lba >> 32);
  const auto low = static_cast<unsigned>(lba & 0xFFFFFFFFu);
  const std::string& ext = KindName(kind);
  if (high != 0)
    std::snprintf(b, sizeof b, "%x_%x.", high, low);
  else
    std::snprintf(b, sizeof b, "%x.", low);
  return b + ext;
}

size_t AbsorbOverlappingHits(HitList& hits) {
  size_t absorbed = 0;
  for (size_t a = 0; a < hits.size(); ++a) {
    const ScanHit& outer = hits[a];
    if (!IsFileHit(outer) || outer.sub != kCarveSizedSub) continue;
    const uint64_t end = EndOf(outer);
    // Only the hits after a whose LBA is at most outer's end are looked at; the loop stops at the
    // first one past it.
    for (size_t b = a + 1; b < hits.size() && hits[b].lba <= end; ++b) {
      ScanHit& inner = hits[b];
      // Only same-kind sized carves lying wholly inside outer are absorbed. Outer 100..110 absorbs
      // an inner 104..108 but not 104..112.
      if (inner.kind == outer.kind && inner.sub == kCarveSizedSub && EndOf(inner) <= end) {
        inner.sub = kCarveHiddenSub;
        ++absorbed;
      }
    }
  }
  if (absorbed != 0)
    hits.erase(std::remove_if(hits.begin(), hits.end(),
                              [](const ScanHit& h) { return IsFileHit(h) && h.sub == kCarveHiddenSub; }),
               hits.end());
  return absorbed;
}

std::vector<ListedFileStart> ListedFileStarts(const std::vector<VolumeRecord>& volumes) {
  std::vector<ListedFileStart> out;
  for (const VolumeRecord& v : volumes) {
    // Entry 0 is skipped, and records with no name, no data LBA, or that are folders give no
    // start.
    for (uint32_t i = 1; i < v.file_count && i < v.files.size(); ++i) {
      const FileRecord* r = GetRecord(v, i);
      if (r == nullptr || r->name.empty() || r->data_lba == 0 || r->is_dir()) continue;
      out.push_back({r->data_lba, r->type_code, r->is_deleted()});
    }
  }
  return out;
}

size_t HideListedCarves(std::span<ScanHit> hits, std::vector<ListedFileStart> listed, bool remove_duplicates,
                        uint64_t record_total) {
  // A deleted listed file hides a carve at its LBA in every case. A same-type listed file does so
  // only when duplicates are removed and record_total is within 12..0x800000.
  const bool same_type = remove_duplicates && record_total >= kMinRecordTotal && record_total <= kMaxRecordTotal;
  std::sort(listed.begin(), listed.end(),
            [](const ListedFileStart& a, const ListedFileStart& b) { return a.lba < b.lba; });
  size_t hidden = 0;
  for (ScanHit& h : hits) {
    if (!IsFileHit(h) || h.sub == kCarveHiddenSub) continue;
    // listed is sorted by LBA above, so lower_bound finds the first start at the hit's LBA;
    // several may share that LBA.
    auto at = std::lower_bound(listed.begin(), listed.end(), h.lba,
                               [](const ListedFileStart& e, uint64_t lba) { return e.lba < lba; });
    for (auto e = at; e != listed.end() && e->lba == h.lba; ++e) {
      if (e->deleted || (same_type && e->type_code == h.kind)) {
        h.sub = kCarveHiddenSub;
        ++hidden;
        break;
      }
    }
  }
  return hidden;
}

VolumeRecord BuildFoundFilesVolume(std::span<const ScanHit> hits, const std::string& device_path,
                                   uint64_t view_start) {
  VolumeRecord v = EmptyFoundVolume(kFoundFilesName, device_path, view_start);
  for (const ScanHit& h : hits) {
    // Hidden carves and non-file hits give no record, so the volume lists only what survived
    // absorbing and hiding.
    if (!IsFileHit(h) || h.sub == kCarveHiddenSub) continue;
    FileRecord r;
    r.name = CarvedFileName(h.lba, h.kind);
    r.data_lba = h.lba;
    r.size = h.payload;
    r.set_state(kStateFile);
    InsertFoundFile(v, std::move(r), h.kind);
  }
  return v;
}

}  // namespace trovium
