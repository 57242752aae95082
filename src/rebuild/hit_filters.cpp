// Which hits the scan settings keep for the post-scan processing.

#include <algorithm>

#include "io/struct_kind.h"
#include "rebuild/post_scan_steps.h"
#include "scan/job_state.h"

namespace trovium {

// Kinds 223..225, 226..232 and 233..235 follow the NTFS, FAT and exFAT analysis options. File
// kinds 36..171 are dropped when selected holds false for them, and a kind beyond selected's size
// is kept. Every other kind is kept.
void FilterHitsBySettings(HitList& hits, const ScanSettings& settings, const std::vector<bool>& selected) {
  const bool ntfs = OptionOn(settings.AnalyseNtfs);
  const bool fat = OptionOn(settings.AnalyseFat);
  const bool exfat = OptionOn(settings.AnalyseExfat);
  auto dropped = [&](const ScanHit& h) {
    if (h.kind >= 223 && h.kind <= 225) return !ntfs;
    if (h.kind >= 226 && h.kind <= 232) return !fat;
    if (h.kind >= 233 && h.kind <= 235) return !exfat;
    if (h.kind >= 36 && h.kind <= 171) return h.kind < selected.size() && !selected[h.kind];
    return false;
  };
  hits.erase(std::remove_if(hits.begin(), hits.end(), dropped), hits.end());
}

}  // namespace trovium
