#include "rebuild/ntfs_record_summary.h"

#include <algorithm>
#include <array>

#include "fs/ntfs_attribute.h"
#include "fs/ntfs_fixup.h"
#include "fs/ntfs_geometry.h"
#include "fs/ntfs_record.h"
#include "io/sizes.h"

namespace trovium {

namespace {

constexpr uint32_t kMaxSummaryBytes = 1023;  // runs and resident values above this are damage
constexpr size_t kIndexHeader = 0x18;        // the index header inside an "INDX" block
constexpr size_t kEntryKey = 16;              // an index entry's key (a $FILE_NAME value)
constexpr uint32_t kMaxIndexBlockBytes = 64 * 1024;

// A $FILE_NAME whose name counts: not a DOS name, no unknown namespace.
bool IsUsableNamespace(uint8_t ns) { return ns != kNtfsNamespaceDos && ns <= 3; }

// A copy of the block with the fix-up applied to each whole stride present:
// the array's offset and count come from the header and are checked.
std::vector<uint8_t> FixedIndexBlock(ByteView block) {
  const size_t size = std::min<size_t>(block.size(), kMaxIndexBlockBytes);
  std::vector<uint8_t> copy(block.data(), block.data() + size);
  const uint16_t usa = block.le16_or0(4);
  const uint16_t count = block.le16_or0(6);
  for (size_t stride = 1; stride < count; ++stride) {
    const size_t end = stride * kSectorBytes;
    if (end > copy.size() || usa + 2 * stride + 2 > copy.size() || usa < 8) break;
    copy[end - 2] = copy[usa + 2 * stride];
    copy[end - 1] = copy[usa + 2 * stride + 1];
  }
  return copy;
}

// Walks the entries of a fixed-up index block: f(reference low half, key)
// for each entry with flags 0 or 1, until one that is neither or has length 0.
template <class F>
bool WalkIndexEntries(ByteView block, F&& f) {
  if (!block.matches(0, "INDX", 4)) return false;
  uint32_t first = 0;
  if (!block.le32(kIndexHeader, first)) return false;
  size_t pos = kIndexHeader + first;
  while (block.has(pos, kEntryKey)) {
    const uint16_t length = block.le16_or0(pos + 8);
    const uint16_t key_length = block.le16_or0(pos + 10);
    const uint16_t flags = block.le16_or0(pos + 12);
    if (length == 0 || (flags != 0 && flags != 1)) break;
    const ByteView key = block.sub(pos + kEntryKey, key_length);
    if (!f(block.le32_or0(pos), key)) return true;
    pos += length;
  }
  return true;
}

// The key's name counts: namespace other than DOS and a name present.
bool KeyHasUsableName(ByteView key) {
  return key.size() >= kNtfsFileNameHeader && key.u8_or0(64) != 0 && IsUsableNamespace(key.u8_or0(65));
}

}  // namespace

bool SummariseFileRecord(ByteView record, FileRecordSummary& out) {
  out = FileRecordSummary{};
  if (!HasNtfsFileSignature(record) || record.size() < kNtfsRecordBytes) return false;
  record = record.sub(0, kNtfsRecordBytes);
  out.summary_flags = static_cast<uint8_t>(record.le16_or0(0x16) & 3u);
  out.record = record.le32_or0(0x2C);

  bool have_info = false;
  bool have_name = false;  // the chosen $FILE_NAME is behind us
  bool have_data = false;
  NtfsAttributeWalk walk(record);
  NtfsAttribute a;
  while (walk.Next(a)) {
    switch (a.type) {
      case kNtfsStandardInformation:
        have_info = true;
        break;
      case kNtfsFileName: {
        if (have_name) break;
        const ByteView v = a.value();
        if (v.size() < kNtfsFileNameHeader) break;
        out.parent = v.le32_or0(0);
        const uint8_t chars = v.u8_or0(64);
        if (chars == 0 || !IsUsableNamespace(v.u8_or0(65))) break;
        const ByteView units = v.sub(kNtfsFileNameHeader, 2u * chars);
        if (units.empty()) break;
        AppendNtfsName(out.name, units);
        have_name = true;
        break;
      }
      case kNtfsData: {
        if (!have_name || have_data) break;
        have_data = true;
        if (a.non_resident) {
          out.data_size = a.real_size();
          out.allocated_size = a.bytes.le64_or0(40);
          if ((out.data_size >> 32) != 0 && out.data_size > out.allocated_size) out.data_size &= 0xFFFFFFFFu;
          const ByteView pairs = a.mapping_pairs();
          if (pairs.size() >= 1 && pairs.size() <= kMaxSummaryBytes) out.runs.assign(pairs.data(), pairs.data() + pairs.size());
        } else {
          out.summary_flags |= kSummaryResidentData;
          const uint32_t length = a.bytes.le32_or0(16);
          const uint16_t offset = a.bytes.le16_or0(20);
          out.data_size = length >= 1 && length <= kMaxSummaryBytes && offset < kNtfsRecordBytes ? length : 0;
        }
        break;
      }
      case kNtfsIndexAllocation:
        out.summary_flags |= kSummaryIndexAllocation;
        break;
      default:
        break;
    }
  }
  return have_info && have_name;
}

bool SummariseIndexBlock(ByteView block, uint32_t& owner) {
  const std::vector<uint8_t> fixed = FixedIndexBlock(block);
  bool found = false;
  WalkIndexEntries(ByteView(fixed.data(), fixed.size()), [&](uint32_t, ByteView key) {
    if (!KeyHasUsableName(key)) return true;
    owner = key.le32_or0(0);
    found = true;
    return false;
  });
  return found;
}

std::vector<uint32_t> IndexBlockEntries(ByteView block) {
  const std::vector<uint8_t> fixed = FixedIndexBlock(block);
  std::vector<uint32_t> refs;
  WalkIndexEntries(ByteView(fixed.data(), fixed.size()), [&](uint32_t ref, ByteView key) {
    if (KeyHasUsableName(key)) refs.push_back(ref);
    return true;
  });
  return refs;
}

std::optional<FileRecordSummary> SummariseFileRecordHit(ByteView bytes) {
  if (bytes.size() < kNtfsRecordBytes) return std::nullopt;
  std::array<uint8_t, kNtfsRecordBytes> record{};
  std::copy(bytes.data(), bytes.data() + kNtfsRecordBytes, record.begin());
  ApplyNtfsFixup(record.data(), record.size());
  FileRecordSummary summary;
  if (!SummariseFileRecord(ByteView(record.data(), record.size()), summary)) return std::nullopt;
  return summary;
}

}  // namespace trovium
