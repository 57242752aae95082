#include "rebuild/loose_fat_dirs.h"

#include <cstdio>
#include <set>
#include <unordered_map>

#include "core/byte_view.h"
#include "fs/fat_dir.h"
#include "fs/record_bytes.h"
#include "io/sizes.h"
#include "io/stop_flag.h"

namespace trovium {

namespace {

constexpr uint64_t kMaxSectorsPerCluster = 128;

// The own cluster of a directory hit; root-directory sectors (232) carry none.
uint32_t OwnCluster(const ScanHit& h) { return h.kind == StructKind::kFatDirEntry ? FatDirHitCluster(h) : 0; }

// One candidate's work: its hits, which of them were read, and the volume.
class FatDirBuilder {
 public:
  FatDirBuilder(CSectorSource& source, const std::atomic<int>* stop, std::span<const ScanHit> dir_hits,
                std::vector<bool>& used, std::set<uint64_t>& read_lbas, uint64_t device_sectors)
      : source_(source), stop_(stop), hits_(dir_hits), used_(used), read_lbas_(read_lbas),
        device_sectors_(device_sectors) {}

  // The hits lying where the candidate puts their clusters; false when
  // fewer than its votes.
  bool TakeMembers(const FatGeometryCandidate& c) {
    base_ = c.data_base;
    spc_ = c.sectors_per_cluster;
    members_.clear();
    by_cluster_.clear();
    for (size_t i = 0; i < hits_.size(); ++i) {
      const uint32_t own = OwnCluster(hits_[i]);
      if (own < 2 || hits_[i].lba < base_ || hits_[i].lba - base_ != spc_ * (uint64_t{own} - 2)) continue;
      by_cluster_.emplace(own, i);  // the first hit of a cluster
      members_.push_back(i);
    }
    return members_.size() >= c.votes;
  }

  // False when stopped or nothing could be made; `made` counts the top-level directories.
  bool Build(const std::string& device_path, VolumeRecord& v, uint32_t& made) {
    v = VolumeRecord{};
    v.role = 2;
    v.fs_kind = kFsFatDir;
    v.start_lba = base_;
    v.sector_count = kUnknownSectorCount;
    v.device_sectors = device_sectors_;
    v.boot_sector[13] = static_cast<uint8_t>(spc_);
    v.device_path = device_path;
    v.display_name = device_path;
    made = 0;
    if (!AddBaseRecords(v)) return false;
    for (size_t m : members_) {
      if (StopRequested(stop_)) return false;
      if (used_[m] || hits_[m].kind != StructKind::kFatDirEntry) continue;
      if (read_lbas_.count(hits_[m].lba)) {  // read by an earlier volume
        used_[m] = true;
        continue;
      }
      const size_t top = Climb(m);
      FileRecord dir;
      char name[16];
      std::snprintf(name, sizeof name, "Dir%02u", ++made);
      dir.name = name;
      dir.parent = kRootIndex;
      dir.set_state(kStateDir);
      dir.type_code = kFatDirTypeCode;
      dir.run_info = OwnCluster(hits_[top]);
      dir.data_lba = hits_[top].lba;
      const uint32_t index = InsertRecord(v, dir, false);
      if (index == 0) return false;
      ReadTree(v, top, index);
    }
    return !StopRequested(stop_);
  }

 private:
  // From hit m up through the ".." clusters to the topmost unread hit; a
  // climb that meets a hit again stops there.
  size_t Climb(size_t m) const {
    std::set<size_t> met{m};
    size_t top = m;
    for (;;) {
      auto it = by_cluster_.find(FatDirHitParent(hits_[top]));
      if (it == by_cluster_.end() || used_[it->second] || !met.insert(it->second).second) return top;
      top = it->second;
    }
  }

  // Cluster c's LBA when the device holds it, else 0.
  uint64_t ClusterLba(uint64_t c) const {
    if (c < 2 || device_sectors_ <= base_) return 0;
    const uint64_t last = (device_sectors_ - base_) / spc_ + 1;
    return c <= last ? base_ + (c - 2) * spc_ : 0;
  }

  // Reads the directory at hit `top` and, through the hits of their clusters,
  // every directory below it; one cluster each.
  void ReadTree(VolumeRecord& v, size_t top, uint32_t parent) {
    std::vector<uint8_t> cluster(static_cast<size_t>(spc_ * kSectorBytes));
    std::vector<std::pair<size_t, uint32_t>> pending{{top, parent}};
    std::vector<std::pair<uint32_t, uint32_t>> dirs;  // record index, first cluster
    while (!pending.empty() && !StopRequested(stop_)) {
      const auto [m, into] = pending.back();
      pending.pop_back();
      used_[m] = true;
      if (!read_lbas_.insert(hits_[m].lba).second) continue;
      if (!ReadSectors(static_cast<uint32_t>(spc_), source_, cluster.data(), hits_[m].lba)) {
        ++v.read_errors.folders;  // what could be read is parsed; the rest reads as zeros
        if (FileRecord* self = GetRecord(v, into)) self->flags |= kFlagPartlyRead;
      }
      dirs.clear();
      ParseFatDirectory(ByteView(cluster.data(), cluster.size()), true, into, [&](FileRecord& r) {
        r.data_lba = ClusterLba(r.run_info);
        const uint32_t index = InsertRecord(v, r, false);
        if (index != 0 && r.is_dir()) dirs.emplace_back(index, r.run_info);
      });
      // Deepest first, in entry order.
      for (auto it = dirs.rbegin(); it != dirs.rend(); ++it) {
        auto hit = by_cluster_.find(it->second);
        if (hit != by_cluster_.end()) pending.emplace_back(hit->second, it->first);
      }
    }
  }

  CSectorSource& source_;
  const std::atomic<int>* stop_;
  std::span<const ScanHit> hits_;
  std::vector<bool>& used_;
  std::set<uint64_t>& read_lbas_;
  uint64_t device_sectors_;
  uint64_t base_ = 0;
  uint64_t spc_ = 1;
  std::vector<size_t> members_;
  std::unordered_map<uint32_t, size_t> by_cluster_;
};

}  // namespace

std::vector<FatGeometryCandidate> FatGeometryVotes(std::span<const ScanHit> dir_hits) {
  std::vector<FatGeometryCandidate> out;
  std::unordered_map<uint64_t, size_t> by_base;
  for (size_t i = 0; i + 1 < dir_hits.size(); ++i) {
    const uint64_t a = OwnCluster(dir_hits[i]);
    const uint64_t b = OwnCluster(dir_hits[i + 1]);
    const uint64_t lba = dir_hits[i].lba;
    if (a <= 1 || a >= b || dir_hits[i + 1].lba <= lba) continue;
    const uint64_t d = dir_hits[i + 1].lba - lba;
    if (d % (b - a) != 0) continue;
    uint64_t s = d / (b - a);
    if (s > kMaxSectorsPerCluster) s = kFatDirFallbackSectorsPerCluster;
    const uint64_t before = s * (a - 2);  // at most 128 * 2^32: no overflow
    if (before >= lba) continue;
    const uint64_t base = lba - before;
    auto [it, fresh] = by_base.emplace(base, out.size());
    if (fresh) out.push_back({base, static_cast<uint8_t>(s), 0});
    ++out[it->second].votes;
  }
  return out;
}

void BuildFatDirVolumes(const std::atomic<int>* stop, CSectorSource& source, const std::string& device_path,
                        std::span<const ScanHit> hits, const HitStore* /*payloads*/, std::vector<VolumeRecord>& out,
                        std::span<const uint64_t> directory_starts) {
  std::vector<ScanHit> dir_hits;
  for (const ScanHit& h : hits)
    if (h.kind == StructKind::kFatDirEntry || h.kind == StructKind::kFatRootDirEntry) dir_hits.push_back(h);
  const std::vector<FatGeometryCandidate> candidates = FatGeometryVotes(dir_hits);
  if (candidates.empty()) return;
  const uint64_t device_sectors = GetSourceSize(source) / kSectorBytes;
  std::vector<bool> used(dir_hits.size(), false);
  std::set<uint64_t> read_lbas(directory_starts.begin(), directory_starts.end());  // read by any volume
  FatDirBuilder builder(source, stop, dir_hits, used, read_lbas, device_sectors);
  for (const FatGeometryCandidate& c : candidates) {
    if (StopRequested(stop)) return;
    if (out.size() >= kFatDirCrowdedVolumes && c.votes < kFatDirVotesPerVolume * out.size()) continue;
    if (!builder.TakeMembers(c)) continue;
    VolumeRecord v;
    uint32_t made = 0;
    const bool built = builder.Build(device_path, v, made);
    if (StopRequested(stop)) return;
    if (!built || made == 0) continue;  // every tree was read already
    BuildTree(v, [&](const VolumeRecord& vol, const FileRecord& r, uint64_t max_bytes, std::vector<uint8_t>& bytes) {
      return ReadRecordBytes(vol, r, source, 0, max_bytes, bytes, stop) && bytes.size() == std::min(r.size, max_bytes);
    });
    CompactVolume(v);
    out.push_back(std::move(v));
  }
}

}  // namespace trovium
