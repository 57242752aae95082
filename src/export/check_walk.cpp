// Check-mark normalisation and counting over a volume, with explicit stacks:
// a hostile tree may be any number of levels deep.

#include <vector>

#include "export/export_engine.h"
#include "store/check_state.h"

namespace trovium {
namespace {

// The root is never taken as a child, so a child list that names it cannot lead the walk back to
// the top of the volume.
bool Usable(const VolumeRecord& v, uint32_t index, bool filter_active) {
  return index != kRootIndex && IsVisibleRecord(v, index, filter_active);
}

}  // namespace

// Copies every record's stored check into states, then walks the subtree below record depth-first,
// where each frame counts its children's final states. When a record with children is popped, it
// gets a state derived from those counts and adds that state to its parent's frame. Records
// outside the subtree keep their stored check. Returns kUnchecked, with states still filled, when
// record does not resolve.
uint16_t NormaliseCheckStates(const VolumeRecord& v, uint32_t record, bool filter_active,
                              std::vector<uint8_t>& states) {
  const size_t n = v.files.size();
  states.assign(n, 0);
  for (size_t i = 0; i < n; ++i) states[i] = static_cast<uint8_t>(v.files[i].check());
  const FileRecord* start = GetRecord(v, record);
  if (!start) return kUnchecked;

  struct Frame {
    uint32_t index;
    size_t next = 0;
    uint32_t checked = 0, unchecked = 0, partly = 0;
  };
  // A child reached a second time is not walked again.
  std::vector<uint8_t> seen(n, 0);  // each record once: a damaged tree cannot loop
  std::vector<Frame> stack;
  stack.push_back({record});
  seen[record] = 1;
  while (!stack.empty()) {
    Frame& f = stack.back();
    const FileRecord& r = v.files[f.index];
    if (f.next < r.children.size()) {
      const uint32_t c = r.children[f.next++];
      // Unusable children count toward nothing. A usable child already seen is tallied but not
      // descended into.
      if (!Usable(v, c, filter_active) || seen[c]) {
        if (Usable(v, c, filter_active) && seen[c]) {
          // Already visited (a shared child): count its state as it stands.
          const uint8_t s = states[c];
          (s == kChecked ? f.checked : s == kPartlyChecked ? f.partly : f.unchecked)++;
        }
        continue;
      }
      seen[c] = 1;
      stack.push_back({c});
      continue;
    }
    // Only records with children are rederived; leaves keep their stored check. A folder whose
    // children are all unusable has zero counts, so it becomes kUnchecked.
    if (!r.children.empty()) {
      uint16_t s;
      // Any partly-checked child makes the folder partly checked. Otherwise, no checked child
      // makes it unchecked, and checked mixed with unchecked makes it partly checked. Example:
      // counts checked 2, unchecked 1, partly 0 give kPartlyChecked, while 2, 0, 0 give kChecked.
      if (f.partly) s = kPartlyChecked;
      else if (!f.checked) s = kUnchecked;
      else if (f.unchecked) s = kPartlyChecked;
      else s = kChecked;
      states[f.index] = static_cast<uint8_t>(s);
    }
    // The popped record's final state is added to its parent, which is now the top frame.
    const uint8_t done = states[f.index];
    stack.pop_back();
    if (!stack.empty()) {
      Frame& p = stack.back();
      (done == kChecked ? p.checked : done == kPartlyChecked ? p.partly : p.unchecked)++;
    }
  }
  return states[record];
}

// Adds the selected files under record to the totals in progress, pruning every unchecked record
// together with its subtree. A file larger than the volume's byte limit counts as a file but adds
// no bytes. Indices beyond states fall back to the stored check, so an empty states vector uses
// stored checks throughout.
void CountSelected(const VolumeRecord& v, uint32_t record, bool filter_active, const std::vector<uint8_t>& states,
                   ExportProgress& progress) {
  const size_t n = v.files.size();
  auto state_of = [&](uint32_t i) -> uint16_t {
    return i < states.size() ? states[i] : v.files[i].check();
  };
  if (!GetRecord(v, record)) return;
  std::vector<uint8_t> seen(n, 0);
  std::vector<uint32_t> stack{record};
  seen[record] = 1;
  auto& p = progress.report.exportCopy;
  const uint64_t limit = VolumeByteLimit(v, 0);
  while (!stack.empty()) {
    const uint32_t i = stack.back();
    stack.pop_back();
    if (state_of(i) == kUnchecked) continue;
    const FileRecord& r = v.files[i];
    if (!r.is_dir()) {
      p.total_files++;
      if (limit == 0 || r.size <= limit) p.total_bytes += r.size;
      continue;
    }
    for (uint32_t c : r.children) {
      if (!Usable(v, c, filter_active) || seen[c]) continue;
      seen[c] = 1;
      stack.push_back(c);
    }
  }
}

// Takes the first plausible sector count, in the order volume, device, then source, and returns it
// times kSectorBytes. It returns 0 when none is known. Example: sector_count 0 and device_sectors
// 1000 give 1000 * kSectorBytes.
uint64_t VolumeByteLimit(const VolumeRecord& v, uint64_t source_sectors) {
  auto known = [](uint64_t sectors) { return sectors > 0 && sectors < kUnknownSectorCount; };
  const uint64_t sectors = known(v.sector_count)    ? v.sector_count
                           : known(v.device_sectors) ? v.device_sectors
                           : known(source_sectors)   ? source_sectors
                                                     : 0;
  return sectors * kSectorBytes;
}

// Sums files and bytes over every volume whose normalised root is checked or partly checked. It
// also counts as unreliable each selected, visible, named file whose size exceeds its volume's
// known byte limit.
SelectionTotals CountCheckedForExport(const FoundFileStore& store) {
  SelectionTotals out;
  const bool filter = store.FilterMode() == kFilterResults;
  for (uint32_t a = kFoundVolumeIndex; a < store.VolumeCount(); ++a) {
    store.ReadVolume(a, [&](const VolumeRecord& v) {
      if (v.files.size() <= kRootIndex || !IsVisibleRecord(v, kRootIndex, filter)) return;
      std::vector<uint8_t> states;
      const uint16_t s = NormaliseCheckStates(v, kRootIndex, filter, states);
      if (s != kChecked && s != kPartlyChecked) return;
      ExportProgress counted;
      CountSelected(v, kRootIndex, filter, states, counted);
      out.files += counted.report.exportCopy.total_files;
      out.bytes += counted.report.exportCopy.total_bytes;
      const uint64_t limit = VolumeByteLimit(v, 0);
      if (limit == 0) return;
      for (uint32_t i = 0; i < v.files.size(); ++i) {
        const FileRecord& r = v.files[i];
        if (i < states.size() && states[i] != kUnchecked && r.index == i && !r.name.empty() && !r.is_dir() &&
            r.size > limit && IsVisibleRecord(v, i, filter))
          ++out.unreliable;
      }
    });
  }
  return out;
}

}  // namespace trovium
