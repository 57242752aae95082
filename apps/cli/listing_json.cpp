#include "listing_json.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <unordered_map>

#include "cli_text.h"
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

// Where a file of a view lies: its volume's number, its record there and its path inside the volume.
struct ViewPlace {
  uint32_t volume = 0;
  uint32_t record = 0;
  std::string path;
};

// One object of `files`, with a leading comma unless it is the first.
void AppendFileRow(std::string& out, bool first, const FileRecord& r, uint32_t index, uint32_t parent,
                   const std::string& path, int32_t fs_kind, IsoTimes& times, const ViewPlace* place = nullptr) {
  out.clear();
  out += first ? "{\"index\":" : ",{\"index\":";
  out += std::to_string(index);
  out += ",\"parent\":" + std::to_string(parent);
  out += ",\"path\":";
  AppendJsonString(out, path);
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
  out += ",\"ctime\":\"" + times.Text(r.ctime, fs_kind) + "\",\"mtime\":\"" + times.Text(r.mtime, fs_kind) + "\"";
  if (place) {
    out += ",\"volume\":" + std::to_string(place->volume) + ",\"record\":" + std::to_string(place->record);
    out += ",\"volume_path\":";
    AppendJsonString(out, place->path);
  }
  out += '}';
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
                      const std::vector<PathGlob>& globs, const ListingChoice& choice) {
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
      const std::vector<uint8_t> marks = ShownRecords(v, globs, choice.filtered);
      const bool marked = !globs.empty() || choice.filtered;
      Walk(
          v, marked ? &marks : nullptr,
          [&](const Row& row) {
            const FileRecord& r = *row.record;
            if (!r.is_dir()) ++files;
            AppendFileRow(out, first_file, r, r.index, r.parent, row.path, v.fs_kind, times);
            os << out;
            first_file = false;
          },
          SortedChildren(v, choice));
      // Counted as the rows went by: it follows the list it counts.
      os << "],\"file_count\":" << files << "}";
    });
  }
  os << ']';
}

ChildOrder SortedChildren(const VolumeRecord& v, const ListingChoice& choice) {
  if (choice.sort == kSortNone) return {};
  return [&v, choice](std::vector<uint32_t>& children) {
    SortList(children, choice.sort, choice.ascending, [&](uint32_t i) -> const FileRecord* {
      const FileRecord* r = GetRecord(v, i);
      return r && (!choice.filtered || (r->flags & kFlagFilterPass)) ? r : nullptr;
    });
  };
}

std::string ViewTitle(const FoundFileStore& store, ViewKind kind) {
  static const Text* const kNames[kViewKinds] = {&txt::kViewByTypeName, &txt::kViewByCtimeName,
                                                 &txt::kViewByMtimeName};
  VolumeRecord head;
  store.CopyVolumeHeader(kViewAddressBit | kind, head);
  char number[8];
  std::snprintf(number, sizeof number, "%02u", static_cast<unsigned>(kind));
  return Say(txt::kViewTitle, std::string(number), std::string(Say(*kNames[kind])), head.shown_file_count);
}

void WalkView(const FoundFileStore& store, ViewKind kind, const ListingChoice& choice,
              const std::function<void(const ViewRow&)>& visit) {
  ClassView view;
  store.ReadView(kind, [&](const ClassView& x) { view = x; });
  std::vector<std::string> dir_names(view.node_count);
  store.ReadVolume(kind, [&](const VolumeRecord& t) {
    for (uint32_t i = 0; i < view.node_count && i < t.file_count; ++i)
      if (const ViewNode* n = GetViewNode(view, i); n && n->volume_ref < kViewKinds)
        if (const FileRecord* r = GetRecord(t, n->record_ref)) dir_names[i] = r->name;
  });
  // Which nodes are shown: files that pass the filter (every file without
  // one) and the folders leading to them.
  auto file_of = [&](const ViewNode& n) { return store.Record(n.volume_ref, n.record_ref); };
  std::vector<uint8_t> shown(view.node_count, 0);
  for (uint32_t i = 0; i < view.node_count; ++i) {
    const ViewNode* n = GetViewNode(view, i);
    if (!n || n->volume_ref < kViewKinds) continue;
    const std::optional<FileRecord> r = file_of(*n);
    if (!r || (choice.filtered && !(r->flags & kFlagFilterPass))) continue;
    shown[i] = 1;
    for (uint32_t at = n->parent, steps = 0; steps < 4 && !shown[at]; ++steps) {
      shown[at] = 1;
      if (at == kRootIndex) break;
      at = view.nodes[at].parent;
    }
  }
  struct Pending {
    uint32_t node;
    std::string path;
    int depth;
  };
  std::vector<Pending> stack;
  auto push_children = [&](uint32_t dir, const std::string& prefix, int depth) {
    std::vector<uint32_t> children;
    for (uint32_t c : view.nodes[dir].children)
      if (c != kRootIndex && c < shown.size() && shown[c]) children.push_back(c);
    // Folders (years, months, days; categories, types) keep the view's own
    // order, that of their numbers; the files within one follow --sort.
    const bool folders = !children.empty() && view.nodes[children[0]].volume_ref < kViewKinds;
    if (folders) std::sort(children.begin(), children.end());
    else if (choice.sort != kSortNone)
      store.SortList(children, kViewAddressBit | kind, choice.sort, choice.ascending);
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      const ViewNode& n = view.nodes[*it];
      std::string name = n.volume_ref < kViewKinds ? dir_names[*it] : std::string();
      if (n.volume_ref >= kViewKinds)
        if (const std::optional<FileRecord> r = file_of(n)) name = r->name;
      stack.push_back({*it, prefix + name, depth});
    }
  };
  if (!GetViewNode(view, kRootIndex) || !shown[kRootIndex]) return;
  push_children(kRootIndex, "", 0);
  while (!stack.empty()) {
    Pending p = std::move(stack.back());
    stack.pop_back();
    const ViewNode& n = view.nodes[p.node];
    ViewRow row;
    row.node = p.node;
    row.parent = n.parent;
    row.path = p.path;
    row.depth = p.depth;
    if (n.volume_ref < kViewKinds) {
      row.record.name = dir_names[p.node];
      row.record.set_state(kStateDir);
      visit(row);
      push_children(p.node, p.path + "/", p.depth + 1);
      continue;
    }
    const std::optional<FileRecord> r = file_of(n);
    if (!r) continue;
    row.record = *r;
    row.volume = n.volume_ref;
    row.volume_record = n.record_ref;
    store.ReadVolume(n.volume_ref, [&](const VolumeRecord& v) {
      row.fs_kind = v.fs_kind;
      const std::vector<uint32_t> up = PathToRoot(v, n.record_ref);
      for (size_t k = up.size(); k-- > 0;)
        if (up[k] != kRootIndex) row.volume_path += (row.volume_path.empty() ? "" : "/") + v.files[up[k]].name;
    });
    visit(row);
  }
}

void WriteViewJson(std::ostream& os, const FoundFileStore& store, ViewKind kind, const ListingChoice& choice) {
  constexpr auto kReplace = nlohmann::json::error_handler_t::replace;
  VolumeRecord head;
  store.CopyVolumeHeader(kViewAddressBit | kind, head);
  const nlohmann::ordered_json top = {{"index", 0},        {"title", ViewTitle(store, kind)},
                                      {"fs", ""},          {"start_lba", 0},
                                      {"sector_count", 0}, {"label", head.label},
                                      {"serial", 0},       {"read_errors", VolumeErrorsJson({})}};
  std::string line = top.dump(-1, ' ', false, kReplace);
  line.pop_back();
  os << '[' << line << ",\"files\":[";
  IsoTimes times;
  std::string out;
  bool first = true;
  uint64_t files = 0;
  WalkView(store, kind, choice, [&](const ViewRow& row) {
    if (!row.record.is_dir()) ++files;
    ViewPlace place{row.volume - kFoundVolumeIndex, row.volume_record, row.volume_path};
    AppendFileRow(out, first, row.record, row.node, row.parent, row.path, row.fs_kind, times,
                  row.record.is_dir() ? nullptr : &place);
    os << out;
    first = false;
  });
  os << "],\"file_count\":" << files << "}]";
}

}  // namespace trovium::cli
