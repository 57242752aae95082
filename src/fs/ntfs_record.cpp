/*
 * Turns one fixed-up MFT record into a FileRecord in a single walk over its attributes.
 * $STANDARD_INFORMATION gives the times and the system bit, and non-DOS $FILE_NAMEs give the name
 * and parent. The first $DATA gives the size, plus the record position for resident data or the
 * raw mapping pairs otherwise. $INDEX_ALLOCATION runs become extents for the caller. The output
 * record and the scratch are meant to be reused across calls.
 */
#include "fs/ntfs_record.h"

#include <algorithm>

#include "core/text_convert.h"
#include "fs/ntfs_attribute.h"
#include "fs/ntfs_compression.h"

namespace trovium {

namespace {

// Moves out the buffers of name, runs and children, resets the record by value, then clears them
// (which keeps capacity) and moves them back, so the next parse does not reallocate.
void ResetKeepingCapacity(FileRecord& r) {
  std::string name = std::move(r.name);
  std::vector<uint8_t> runs = std::move(r.runs);
  std::vector<uint32_t> children = std::move(r.children);
  r = FileRecord{};
  name.clear();
  runs.clear();
  children.clear();
  r.name = std::move(name);
  r.runs = std::move(runs);
  r.children = std::move(children);
}

}  // namespace

void AppendNtfsName(std::string& out, ByteView units) {
  const size_t count = units.size() / 2;
  for (size_t i = 0; i < count; ++i) {
    char32_t u = units.le16_or0(2 * i);
    if (u < 0x80) {
      out.push_back(static_cast<char>(u));
      continue;
    }
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count) {
      const char32_t low = units.le16_or0(2 * i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Combines a surrogate pair: 0xD83D then 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600, and i skips the low unit.
        u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    AppendUtf8(out, u);  // a lone surrogate becomes U+FFFD
  }
}

bool IsRecycleBinName(const std::string& name) {
  return name.size() == 12 && CompareNoCase(12, name, "$RECYCLE.BIN") == 0;
}

PackedTime NtfsTimeToPacked(uint64_t filetime) {
  if (filetime == 0) return 0;
  constexpr int64_t kEpochDifference = 11644473600;  // seconds from 1601 to 1970
  // Keeps whole seconds only: 116444736000000000 / 10000000 = 11644473600, which minus the epoch
  // difference gives 0, the Unix epoch.
  return TimeToPacked(static_cast<int64_t>(filetime / 10000000) - kEpochDifference);
}

bool ParseNtfsFileRecord(FileRecord& out, const NtfsParseContext& ctx, ByteView record, bool allow_system,
                         NtfsRecordShape* shape) {
  NtfsRecordShape local_shape;
  NtfsRecordShape& met = shape ? *shape : local_shape;
  met = NtfsRecordShape{};
  uint32_t number = 0;
  const uint32_t record_bytes = ctx.geo.record_bytes;
  if (!HasNtfsFileSignature(record) || !record.le32(0x2C, number) || number >= ctx.record_limit ||
      record.size() < record_bytes)
    return false;
  // Trims to the geometry's record size so the attribute walk cannot run into the next record of
  // the caller's buffer.
  record = record.sub(0, record_bytes);
  ResetKeepingCapacity(out);
  out.index = number;
  out.set_state(record.le16_or0(0x16) & 3u);

  bool system = false;
  bool have_name = false;
  bool have_data = false;
  std::vector<NtfsRun> local_scratch;
  std::vector<NtfsRun>& scratch = ctx.scratch ? *ctx.scratch : local_scratch;

  NtfsAttributeWalk walk(record);
  NtfsAttribute a;
  while (walk.Next(a)) {
    switch (a.type) {
      case kNtfsStandardInformation: {
        const ByteView v = a.value();
        if (v.size() < 36) break;
        out.ctime = NtfsTimeToPacked(v.le64_or0(0));
        out.mtime = NtfsTimeToPacked(v.le64_or0(8));
        out.atime = NtfsTimeToPacked(v.le64_or0(24));
        // system is known only if $STANDARD_INFORMATION came before $FILE_NAME in the walk; the
        // '$' check below depends on it.
        system = (v.le32_or0(32) & kNtfsSystemAttribute) != 0;
        break;
      }
      case kNtfsAttributeList:
        met.attribute_list = true;
        break;
      case kNtfsFileName: {
        const ByteView v = a.value();
        if (v.size() < kNtfsFileNameHeader) break;
        const size_t chars = v.u8_or0(64);
        const uint8_t ns = v.u8_or0(65);
        const ByteView units = v.sub(kNtfsFileNameHeader, 2 * chars);
        // An empty length, a value holding no name bytes, or a DOS short name leaves this
        // attribute unused and uncounted.
        if (chars == 0 || units.empty() || ns == kNtfsNamespaceDos) break;
        ++met.names;
        // A POSIX name only fills a gap; Win32 names replace what came before.
        if (ns == kNtfsNamespacePosix && have_name) break;
        out.parent = v.le32_or0(0);
        out.name.clear();
        AppendNtfsName(out.name, units);
        have_name = true;
        if (system && out.name[0] == '$') {
          if (IsRecycleBinName(out.name)) {
            out.name = kRecycleBinName;
            out.set_state(kStateDeletedDir);  // everything below counts as deleted
          } else if (!allow_system) {
            return false;
          }
        }
        break;
      }
      case kNtfsData: {
        if (have_data) break;  // later ones are named streams
        have_data = true;
        // A $DATA met before any name rejects the whole record.
        if (!have_name) return false;
        if (a.non_resident) {
          // A piece not starting at VCN 0 does not describe the file's start, so size and runs
          // stay unset.
          if (a.start_vcn() != 0) break;
          out.size = a.real_size();
          TakeNtfsDataLayout(a, ctx.geo, out);
          const ByteView pairs = a.mapping_pairs();
          // Pairs are kept only when shorter than the record; the caller decodes them later.
          if (!pairs.empty() && pairs.size() < record_bytes) {
            out.runs.assign(pairs.data(), pairs.data() + pairs.size());
            out.run_info = static_cast<uint32_t>(pairs.size());
          }
        } else {
          out.flags |= kFlagResident;
          const uint32_t length = a.bytes.le32_or0(16);
          const uint16_t offset = a.bytes.le16_or0(20);
          const bool fits = length == 0 || !a.value().empty();
          // Resident size, or 0 when it looks damaged. With 4096-byte records the cap is 3840,
          // keeping the 256-byte margin. A nonzero length whose value is not there also gives 0.
          out.size = (length > NtfsMaxResidentValue(record_bytes) || offset > record_bytes || !fits) ? 0 : length;
        }
        break;
      }
      case kNtfsIndexAllocation: {
        if (!ctx.index_extents || !a.non_resident) break;
        const ByteView pairs = a.mapping_pairs();
        if (pairs.size() < 3) break;
        const size_t first = ctx.index_extents->size();
        NtfsRunsToExtents(ctx.geo, pairs, scratch, *ctx.index_extents);
        // Holes hold no index blocks on the device.
        std::vector<DataExtent>& all = *ctx.index_extents;
        all.erase(std::remove_if(all.begin() + static_cast<std::ptrdiff_t>(first), all.end(),
                                 [](const DataExtent& e) { return e.is_hole(); }),
                  all.end());
        break;
      }
      default:
        break;
    }
  }
  return true;
}

}  // namespace trovium
