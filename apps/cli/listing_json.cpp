#include "listing_json.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <unordered_map>

#include "content/file_type_table.h"
#include "core/time_text.h"
#include "listing_walk.h"
#include "scan/kind_names.h"

namespace trovium::cli {
namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Seconds since 1970 of a packed time read as if it were UTC.
int64_t PackedAsUtc(PackedTime t) {
  return DaysFromCivil((t >> 26) + 1980, (t >> 22) & 15u, (t >> 17) & 31u) * 86400 + ((t >> 12) & 31u) * 3600 +
         ((t >> 6) & 63u) * 60 + (t & 63u);
}

// ISO 8601 of packed times, as the file system stored them: NTFS keeps UTC,
// read back to UTC and marked "Z"; FAT and exFAT keep the local time of the
// machine that wrote them, printed without a zone. Empty for "no time".
// The local zone's offset changes only on whole hours, so it is asked of the
// C library (mktime, slow) once per hour of local time met.
class IsoTimes {
 public:
  std::string Text(PackedTime t, int32_t fs_kind) {
    if (t == 0) return "";
    char buf[64];
    if (fs_kind == kFsNtfs) {
      const std::optional<int64_t> offset = Offset(t & ~0xFFFu);
      std::tm utc{};
      const std::time_t tt = offset ? static_cast<std::time_t>(PackedAsUtc(t) + *offset) : 0;
      if (offset && ::gmtime_r(&tt, &utc)) {
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                      utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
        return buf;
      }
    }
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02uT%02u:%02u:%02u", (t >> 26) + 1980u, (t >> 22) & 15u,
                  (t >> 17) & 31u, (t >> 12) & 31u, (t >> 6) & 63u, t & 63u);
    return buf;
  }

 private:
  // UTC minus local time in seconds for the local hour `hour`; nothing for a
  // day the month does not have.
  std::optional<int64_t> Offset(PackedTime hour) {
    auto it = offsets_.find(hour);
    if (it != offsets_.end()) return it->second;
    const std::optional<int64_t> unix_time = PackedToUnix(hour);
    std::optional<int64_t> offset;
    if (unix_time) offset = *unix_time - PackedAsUtc(hour);
    offsets_.emplace(hour, offset);
    return offset;
  }
  std::unordered_map<PackedTime, std::optional<int64_t>> offsets_;
};

// A JSON string: plain printable ASCII as it is, anything else through the
// JSON library's escaping (invalid UTF-8 replaced).
void AppendJsonString(std::string& out, const std::string& text) {
  const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
    return c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
  });
  if (plain) {
    out += '"';
    out += text;
    out += '"';
  } else {
    out += nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
}

const char* StateName(uint16_t state) {
  switch (state) {
    case kStateDeletedFile: return "deleted_file";
    case kStateFile: return "file";
    case kStateDeletedDir: return "deleted_dir";
    case kStateDir: return "dir";
    default: return "";
  }
}

// The extension a file type code stands for; empty for folders and for codes
// that name no file type.
std::string TypeName(uint8_t code) {
  return code >= kFirstFileTypeCode && code <= kLastFileTypeCode ? KindName(code) : std::string();
}

}  // namespace

const char* FsName(int32_t kind) {
  switch (kind) {
    case kFsExfat: return "exFAT";
    case kFsFat16: return "FAT16";
    case kFsFat32: return "FAT32";
    case kFsNtfs: return "NTFS";
    case kFsFatDir: return "FatDir";
    case kFsExfatDir: return "ExfatDir";
    default: return "";
  }
}

nlohmann::ordered_json VolumeErrorsJson(const VolumeReadErrors& e) {
  return {{"sectors", e.sectors}, {"mft_records", e.records}, {"folders", e.folders}};
}

void WriteVolumesJson(std::ostream& os, const FoundFileStore& store, const std::vector<uint32_t>& addresses,
                      const std::vector<PathGlob>& globs) {
  constexpr auto kReplace = nlohmann::json::error_handler_t::replace;
  std::string line, out;
  IsoTimes times;
  os << '[';
  bool first_volume = true;
  for (const uint32_t i : addresses) {
    store.ReadVolume(i, [&](const VolumeRecord& v) {
      const nlohmann::ordered_json head = {{"index", i - kFoundVolumeIndex}, {"title", store.Title(i)},
                                           {"fs", FsName(v.fs_kind)},         {"start_lba", v.start_lba},
                                           {"sector_count", v.sector_count},  {"label", v.label},
                                           {"serial", v.serial},
                                           {"read_errors", VolumeErrorsJson(v.read_errors)}};
      line = head.dump(-1, ' ', false, kReplace);
      line.pop_back();  // the closing brace: "files" comes last
      os << (first_volume ? "" : ",") << line << ",\"files\":[";
      first_volume = false;
      bool first_file = true;
      uint64_t files = 0;
      const std::vector<uint8_t> marks = ShownRecords(v, globs);
      Walk(v, globs.empty() ? nullptr : &marks, [&](const Row& row) {
        const FileRecord& r = *row.record;
        if (!r.is_dir()) ++files;
        out.clear();
        out += first_file ? "{\"index\":" : ",{\"index\":";
        out += std::to_string(r.index);
        out += ",\"parent\":" + std::to_string(r.parent);
        out += ",\"path\":";
        AppendJsonString(out, row.path);
        out += ",\"size\":" + std::to_string(r.size);
        out += ",\"state\":" + std::to_string(r.state());
        out += ",\"state_name\":\"";
        out += StateName(r.state());
        out += '"';
        out += r.is_deleted() ? ",\"deleted\":true" : ",\"deleted\":false";
        out += r.is_dir() ? ",\"dir\":true" : ",\"dir\":false";
        if (r.flags & kFlagGuessedExtents) out += ",\"guessed\":true";
        if (r.flags & kFlagPartlyRead) out += ",\"partly_read\":true";
        out += ",\"type_code\":" + std::to_string(r.type_code);
        out += ",\"type_name\":";
        AppendJsonString(out, TypeName(r.type_code));
        out += ",\"data_lba\":" + std::to_string(r.data_lba);
        out += ",\"ctime\":\"" + times.Text(r.ctime, v.fs_kind) + "\",\"mtime\":\"" + times.Text(r.mtime, v.fs_kind) +
               "\"}";
        os << out;
        first_file = false;
      });
      // Counted as the rows went by: it follows the list it counts.
      os << "],\"file_count\":" << files << "}";
    });
  }
  os << ']';
}

}  // namespace trovium::cli
