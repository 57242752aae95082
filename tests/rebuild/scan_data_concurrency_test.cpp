// A save taken while the handler thread still stores hits ("保存进度"): every
// copy is consistent, a chunk marked examined in it has all its hits and
// their entries.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "io/struct_kind.h"
#include "rebuild/owned_hit_store.h"
#include "rebuild/scan_data_hooks.h"
#include "scan/chunk_map.h"

namespace trovium {
namespace {

constexpr uint64_t kChunk = 16384;
constexpr uint64_t kChunks = 256;
constexpr uint64_t kHitsPerChunk = 24;

// What the handler does for one chunk: entries, then the list, then the map.
void ExamineChunk(ChunkOrder& order, HitStore& store, uint64_t chunk) {
  std::vector<ScanHit> hits;
  for (uint64_t i = 0; i < kHitsPerChunk; ++i) {
    const uint64_t lba = chunk * kChunk + i * 8;
    uint8_t sector[kSectorBytes] = {};
    std::memcpy(sector, &lba, sizeof lba);
    if (i % 3 == 0) {
      hits.push_back({StructKind::kNtfsBoot, 0, lba, AddSectorCopy(store, sector)});
    } else if (i % 3 == 1) {
      FileRecordSummary s;
      s.record = static_cast<uint32_t>(lba);
      s.name = "r" + std::to_string(lba);
      hits.push_back({StructKind::kNtfsFileRecord, 0, lba, AddRecordSummary(store, s)});
    } else {
      hits.push_back({12, 3, lba, 0});
    }
  }
  ASSERT_TRUE(StoreChunkHits(store, hits.data(), hits.size(), chunk * kChunk));
  // A pending carve of the previous chunk ends here.
  if (chunk > 0) {
    CarveState done{};
    done.first_lba = (chunk - 1) * kChunk + 2 * 8;
    done.code = 12;
    done.status = 4;
    done.size = 777;
    UpdateStoredHit(store, done);
  }
  MarkChunkExamined(order, chunk * kChunk);
}

TEST(ScanDataConcurrency, ASaveDuringTheScanTakesAConsistentCopy) {
  ChunkOrder order;
  test::OwnedHitStore store;
  ASSERT_TRUE(order.map.Create(kChunks * kChunk));
  ASSERT_TRUE(CreateHitStore(store, kChunks * kChunk));
  std::atomic<bool> done{false};
  std::thread handler([&] {
    for (uint64_t c = 0; c < kChunks; ++c) ExamineChunk(order, store, c);
    done = true;
  });
  int copies = 0;
  bool last = false;
  while (!last) {
    last = done.load();
    const SavedScan saved = TakeSavedScan("disk", order, store);
    ++copies;
    std::vector<uint64_t> per_chunk(kChunks, 0);
    for (const ScanHit& h : saved.hits) {
      ++per_chunk[h.lba / kChunk];
      if (h.kind == StructKind::kNtfsBoot) {
        ASSERT_GT(h.payload, 0u);
        uint64_t lba = 0;
        std::memcpy(&lba, saved.sectors.at(h.payload - 1).data(), sizeof lba);
        EXPECT_EQ(lba, h.lba);
      } else if (h.kind == StructKind::kNtfsFileRecord) {
        ASSERT_GT(h.payload, 0u);
        EXPECT_EQ(saved.summaries.at(h.payload - 1).name, "r" + std::to_string(h.lba));
      }
    }
    for (uint64_t c = 0; c < kChunks; ++c) {
      if (saved.map[c] == kChunkExamined) {
        EXPECT_EQ(per_chunk[c], kHitsPerChunk) << c;
      }
    }
    // And the copy is one the file takes.
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(EncodeScanData(saved, [&](const uint8_t* d, size_t n) {
      bytes.insert(bytes.end(), d, d + n);
      return true;
    }));
  }
  handler.join();
  const SavedScan final_copy = TakeSavedScan("disk", order, store);
  EXPECT_EQ(final_copy.hits.size(), kChunks * kHitsPerChunk);
  EXPECT_EQ(final_copy.map, std::vector<uint8_t>(kChunks, kChunkExamined));
  EXPECT_GE(copies, 1);
}

}  // namespace
}  // namespace trovium
