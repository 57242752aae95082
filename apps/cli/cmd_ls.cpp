#include "cmd_ls.h"
#include "cli_text.h"
#include "source_view.h"
#include "terminal_text.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <optional>
#include <sstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <thread>
#include <unordered_map>

#include "content/file_type_table.h"
#include "core/time_text.h"
#include "fs/quick_listing.h"
#include "io/stop_flag.h"
#include "path_selection.h"
#include "platform/interrupt.h"
#include "platform/source_file.h"
#include "platform/terminal_input.h"
#include "scan/kind_names.h"
#include "store/store.h"

namespace trovium::cli {
namespace {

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

// "YYYY-MM-DD hh:mm:ss" of a packed local time; empty for "no time".
std::string TimeText(PackedTime t) {
  if (t == 0) return "";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u", (t >> 26) + 1980u, (t >> 22) & 15u,
                (t >> 17) & 31u, (t >> 12) & 31u, (t >> 6) & 63u, t & 63u);
  return buf;
}

// "N unreadable sectors, M MFT records lost, K folders not read whole", the
// parts that are not zero.
std::string ReadErrorText(const VolumeReadErrors& e) {
  std::string text = Say(e.sectors == 1 ? txt::kUnreadableSector : txt::kUnreadableSectors, e.sectors);
  if (e.records) text += Say(e.records == 1 ? txt::kMftRecordLost : txt::kMftRecordsLost, e.records);
  if (e.folders) text += Say(e.folders == 1 ? txt::kFolderNotWhole : txt::kFoldersNotWhole, e.folders);
  return text;
}

void AddErrors(VolumeReadErrors& total, const VolumeReadErrors& e) {
  total.sectors += e.sectors;
  total.records += e.records;
  total.folders += e.folders;
}

nlohmann::ordered_json ErrorJson(const VolumeReadErrors& e) {
  return {{"sectors", e.sectors}, {"mft_records", e.records}, {"folders", e.folders}};
}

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

// Files and folders the file systems gave, the root and lost-files folders aside.
uint64_t ListedRecords(const std::vector<VolumeRecord>& volumes) {
  uint64_t n = 0;
  for (const VolumeRecord& v : volumes)
    for (uint32_t i = kRootIndex + 1; i < v.file_count; ++i)
      if (IsValidRecord(v, i)) ++n;
  return n;
}

struct Row {
  const FileRecord* record;
  std::string path;
  int depth;
};

// Depth-first from the root, children in their order, each row handed to
// `visit` as it is reached: nothing but the pending siblings is held, so the
// listing of a million files takes the memory of one path. Each record once,
// so a damaged tree cannot make the walk loop. With `marks` (of
// MarkPathSelection), records outside the selection are passed over.
template <typename Visit>
void Walk(const VolumeRecord& v, const std::vector<uint8_t>* marks, Visit&& visit) {
  std::vector<uint8_t> seen(v.file_count, 0);
  std::vector<Row> stack;
  auto push_children = [&](const FileRecord& dir, const std::string& prefix, int depth) {
    for (auto it = dir.children.rbegin(); it != dir.children.rend(); ++it) {
      const FileRecord* c = GetRecord(v, *it);
      if (!c || *it == kRootIndex || seen[*it]) continue;
      seen[*it] = 1;
      if (marks && (*marks)[*it] == kPathOutside) continue;
      stack.push_back(Row{c, prefix + c->name, depth});
    }
  };
  const FileRecord* root = GetRecord(v, kRootIndex);
  if (!root) return;
  seen[kRootIndex] = 1;
  push_children(*root, "", 0);
  while (!stack.empty()) {
    Row row = std::move(stack.back());
    stack.pop_back();
    visit(row);
    if (row.record->is_dir()) push_children(*row.record, row.path + "/", row.depth + 1);
  }
}

// The marks of --path for a volume; none without it (everything is shown).
std::vector<uint8_t> ShownRecords(const VolumeRecord& v, const std::vector<PathGlob>& globs) {
  return globs.empty() ? std::vector<uint8_t>() : MarkPathSelection(v, globs);
}

void PrintText(const FoundFileStore& store, const std::vector<PathGlob>& globs) {
  const uint32_t count = store.VolumeCount();
  if (count <= kFirstRealVolume) std::cout << Say(txt::kNoVolumes) << "\n";
  for (uint32_t i = kFirstRealVolume; i < count; ++i) {
    store.ReadVolume(i, [&](const VolumeRecord& v) {
      std::ostringstream serial;
      serial << std::hex << v.serial;
      std::cout << TerminalSafe(store.Title(i)) << "  "
                << Say(txt::kVolumeHead, FsName(v.fs_kind), v.start_lba, v.sector_count, serial.str()) << "\n";
      if (v.read_errors.any()) std::cout << "  " << Say(txt::kReadErrorsHead) << ReadErrorText(v.read_errors) << "\n";
      const std::vector<uint8_t> marks = ShownRecords(v, globs);
      Walk(v, globs.empty() ? nullptr : &marks, [&](const Row& row) {
        const FileRecord& r = *row.record;
        std::cout << std::string(2 * (row.depth + 1), ' ') << TerminalSafe(r.name);
        if (r.is_dir()) {
          std::cout << "/";
        } else {
          std::cout << "  " << r.size;
          if (r.mtime) std::cout << "  " << TimeText(r.mtime);
        }
        if (r.is_deleted()) std::cout << Say(txt::kMarkDeleted);
        if (r.flags & kFlagGuessedExtents) std::cout << Say(txt::kMarkGuessed);
        if (r.flags & kFlagPartlyRead) std::cout << Say(txt::kMarkPartlyRead);
        std::cout << "\n";
      });
    });
  }
}

// The listing as one JSON document, written row by row: a volume of a
// million files is never held as a JSON tree in memory. Numbers and times are
// written as they are; names go through the JSON library's escaping.
void PrintJson(const FoundFileStore& store, const VolumeReadErrors& total, const std::vector<PathGlob>& globs,
               uint64_t offset) {
  constexpr auto kReplace = nlohmann::json::error_handler_t::replace;
  std::string line, out;
  IsoTimes times;
  std::cout << "{\"offset\":" << offset << ",\"volumes\":[";
  const uint32_t count = store.VolumeCount();
  bool first_volume = true;
  for (uint32_t i = kFirstRealVolume; i < count; ++i) {
    store.ReadVolume(i, [&](const VolumeRecord& v) {
      const nlohmann::ordered_json head = {{"index", i - kFoundVolumeIndex}, {"title", store.Title(i)},
                                           {"fs", FsName(v.fs_kind)},         {"start_lba", v.start_lba},
                                           {"sector_count", v.sector_count},  {"label", v.label},
                                           {"serial", v.serial},
                                           {"read_errors", ErrorJson(v.read_errors)}};
      line = head.dump(-1, ' ', false, kReplace);
      line.pop_back();  // the closing brace: "files" comes last
      std::cout << (first_volume ? "" : ",") << line << ",\"files\":[";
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
        std::cout << out;
        first_file = false;
      });
      // Counted as the rows went by: it follows the list it counts.
      std::cout << "],\"file_count\":" << files << "}";
    });
  }
  std::cout << "],\"read_errors\":" << ErrorJson(total).dump() << "}\n";
}

}  // namespace

CLI::App* AddLsCommand(CLI::App& app, LsOptions& options) {
  CLI::App* cmd = app.add_subcommand("ls", Say(txt::kHelpLs));
  cmd->add_option("SOURCE", options.source, Say(txt::kHelpSource))->required();
  AddOffsetOption(*cmd, options.offset);
  cmd->add_flag("--json", options.json, Say(txt::kHelpJson));
  auto* deleted = cmd->add_flag("--deleted", options.deleted_only, Say(txt::kHelpLsDeleted));
  auto* existing = cmd->add_flag("--existing", options.existing_only, Say(txt::kHelpLsExisting));
  deleted->excludes(existing);
  cmd->add_option("--path", options.paths, Say(txt::kHelpLsPath))
      ->type_name("GLOB");
  cmd->add_flag("--ignore-case", options.ignore_case, Say(txt::kHelpIgnoreCase));
  return cmd;
}

int RunLsCommand(const LsOptions& options) {
  platform::InstallInterruptHandler();
  std::atomic<int> scan_state{0};
  std::atomic<bool> done{false};
  // Ctrl-C asks the readers to stop, as the scan's stop button does.
  std::thread watch([&] {
    while (!done.load()) {
      if (platform::StopRequested()) scan_state.store(kScanStopped);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  ListOptions list;
  list.scan_state = &scan_state;
  list.view_start = options.offset;
  std::vector<VolumeRecord> volumes;
  platform::SourceOpenResult why;
  CSectorSource probe;
  const int unopened = OpenCommandSource(options.source, options.offset, probe);
  CloseSource(probe);
  const bool listed = unopened == 0 && ListSource(options.source, list, volumes, &why);
  done.store(true);
  watch.join();
  if (unopened != 0) return unopened;
  if (StopRequested(&scan_state)) {
    std::cerr << "trovium-cli: " << Say(txt::kStopped) << "\n";
    return 130;
  }
  if (!listed && options.offset != 0)
    std::cerr << "trovium-cli: " << Say(txt::kNothingAtOffset, options.offset, options.source) << "\n";
  else if (!listed)
    std::cerr << "trovium-cli: " << Say(txt::kNothingRecognised, options.source) << "\n";
  VolumeReadErrors errors;
  for (const VolumeRecord& v : volumes) AddErrors(errors, v.read_errors);
  // Read errors that left nothing to list fail the listing; others are told
  // and the listing shows what could be read.
  const bool nothing_read = listed && errors.any() && ListedRecords(volumes) == 0;
  if (errors.any()) {
    const std::string head =
        nothing_read ? Say(txt::kListingNothingRead, options.source) : std::string(Say(txt::kListingIncomplete));
    std::cerr << "trovium-cli: " << head << ReadErrorText(errors) << "\n";
  }
  FoundFileStore store;
  const ListingView view = options.deleted_only    ? ListingView::kDeleted
                           : options.existing_only ? ListingView::kExisting
                                                   : ListingView::kAll;
  LoadListing(store, std::move(volumes), view, options.source, options.offset);
  const std::vector<PathGlob> globs = CompilePathGlobs(options.paths, options.ignore_case);
  if (options.json) PrintJson(store, errors, globs, options.offset);
  else PrintText(store, globs);
  // Read errors that left nothing to list: the code scan gives a source it
  // could not read at all.
  return !listed ? 2 : nothing_read ? 1 : 0;  // nothing read: as a source that cannot be read
}

}  // namespace trovium::cli
