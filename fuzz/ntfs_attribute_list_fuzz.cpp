// Any bytes as an attribute list with its base record and three extension
// records (numbers 1 to 3): the list is walked, the records it names are
// checked against the base, the $DATA pieces joined and the whole file put
// together. The joined run list must decode and cover exactly the clusters
// the join reports.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fs/ntfs_attribute_list.h"
#include "fs/ntfs_fixup.h"
#include "fs/ntfs_listed_files.h"
#include "fs/ntfs_runlist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trovium;
  if (size < 2) return 0;
  const size_t list_size = (size_t{data[0]} | size_t{data[1]} << 8) % (size - 1);
  const trovium::ByteView list(data + 2, list_size);
  const uint8_t* rest = data + 2 + list_size;
  const size_t rest_size = size - 2 - list_size;
  // Base record (number 0) and extension records 1..3, zero-padded and fixed up.
  std::vector<std::vector<uint8_t>> records(4, std::vector<uint8_t>(kNtfsRecordBytes, 0));
  for (size_t i = 0; i < records.size(); ++i) {
    const size_t at = i * kNtfsRecordBytes;
    if (at < rest_size) std::memcpy(records[i].data(), rest + at, std::min<size_t>(kNtfsRecordBytes, rest_size - at));
    ApplyNtfsFixup(records[i].data(), records[i].size());
  }
  const NtfsRecordFetch fetch = [&](uint32_t n) {
    return n >= 1 && n < records.size() ? ByteView(records[n].data(), records[n].size()) : ByteView();
  };
  const ByteView base(records[0].data(), records[0].size());

  for (uint64_t limit : {uint64_t{4}, uint64_t{UINT32_MAX}}) {
    NtfsAttributeList parsed;
    ParseNtfsAttributeList(list, limit, parsed);
    for (const NtfsListEntry& e : parsed.entries)
      if (e.record >= limit) __builtin_trap();
    if (parsed.entries.size() > list.size() / 26) __builtin_trap();
    std::vector<ByteView> named;
    NtfsListedRecords(base, 0, parsed, 0x30, fetch, named);
    for (const ByteView r : named)
      if (r.size() != kNtfsRecordBytes) __builtin_trap();

    NtfsJoinedData joined;
    JoinNtfsListedData(base, 0, parsed, fetch, 4096, joined);
    if (!joined.pairs.empty()) {
      std::vector<NtfsRun> runs;
      if (!DecodeNtfsRunList(ByteView(joined.pairs.data(), joined.pairs.size()), runs)) __builtin_trap();
      uint64_t clusters = 0;
      for (const NtfsRun& r : runs) clusters += r.clusters;
      // Runs longer than 32 bits are cut by the decoder; otherwise they add up.
      if (clusters > joined.clusters) __builtin_trap();
    }
    if (joined.complete && !joined.have_data) __builtin_trap();

    NtfsParseContext ctx;
    ctx.geo.start_lba = 2048;
    ctx.geo.sector_count = 1ull << 24;
    ctx.geo.cluster_sectors = 8;
    ctx.record_limit = limit;
    FileRecord out;
    std::vector<NtfsLink> links;
    for (bool allow_system : {false, true}) {
      if (!AssembleNtfsListedRecord(out, links, base, list, fetch, ctx, allow_system)) continue;
      if (out.run_info != out.runs.size()) __builtin_trap();
      if (!out.name.empty() && links.empty()) __builtin_trap();
    }
  }
  return 0;
}
