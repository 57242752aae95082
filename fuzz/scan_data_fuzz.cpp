// Any bytes as a scan-data file: the reader never overruns, never allocates
// more than the file can back, and what it accepts is written back and read
// again unchanged, and loads into a hit store and chunk map of its device.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "rebuild/scan_data_file.h"
#include "rebuild/scan_data_hooks.h"
#include "scan/chunk_map.h"

namespace {

using namespace trovium;

bool SameScan(const SavedScan& a, const SavedScan& b) {
  if (a.disk_name != b.disk_name || a.map != b.map || a.ScanCursor != b.ScanCursor || a.ScanStart != b.ScanStart ||
      a.ScanEnd != b.ScanEnd || a.hits.size() != b.hits.size() || a.sectors != b.sectors ||
      a.summaries.size() != b.summaries.size())
    return false;
  for (size_t i = 0; i < a.hits.size(); ++i) {
    const ScanHit& x = a.hits[i];
    const ScanHit& y = b.hits[i];
    if (x.kind != y.kind || x.lba != y.lba || x.sub != y.sub || x.payload != y.payload) return false;
  }
  for (size_t i = 0; i < a.summaries.size(); ++i) {
    const FileRecordSummary& x = a.summaries[i];
    const FileRecordSummary& y = b.summaries[i];
    if (x.parent != y.parent || x.record != y.record || x.name != y.name || x.runs != y.runs ||
        x.data_size != y.data_size || x.allocated_size != y.allocated_size || x.summary_flags != y.summary_flags)
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ByteView file(data, size);
  const std::optional<ScanDataHeader> header = ReadScanDataHeader(file);
  // The device the file claims to be for, so that the whole file is read;
  // the last byte of input trims the device so that hits fall outside it.
  const uint64_t chunks = header ? header->map_bytes : 1;
  const uint64_t trim = size ? data[size - 1] : 0;
  const uint64_t sectors = chunks * kChunkSectors - trim;
  SavedScan first;
  if (DecodeScanData(file, chunks, sectors, first) != ScanDataRead::kOk) {
    if (!first.hits.empty() || !first.map.empty()) __builtin_trap();
    return 0;
  }
  if (!header || first.map.size() != chunks) __builtin_trap();
  for (const ScanHit& h : first.hits) {
    if (h.lba >= sectors) __builtin_trap();
    if (HitKeepsSectorCopy(h.kind) && h.payload > first.sectors.size()) __builtin_trap();
    if (h.kind == StructKind::kNtfsFileRecord && h.payload > first.summaries.size()) __builtin_trap();
    if (!SavedHitKind(h.kind)) __builtin_trap();
  }
  std::vector<uint8_t> again;
  const bool encoded = EncodeScanData(first, [&again](const uint8_t* d, size_t n) {
    again.insert(again.end(), d, d + n);
    return true;
  });
  if (!encoded) __builtin_trap();  // the name fits: it came from a file
  SavedScan second;
  if (DecodeScanData(ByteView(again.data(), again.size()), chunks, sectors, second) != ScanDataRead::kOk) __builtin_trap();
  if (!SameScan(first, second)) __builtin_trap();

  ChunkOrder order;
  HitStore store;
  if (!ApplySavedScan(second, sectors, order, store)) __builtin_trap();
  if (order.map.size() != chunks) __builtin_trap();
  ReleaseHitStore(store);
  return 0;
}
