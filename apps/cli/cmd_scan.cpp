/*
 * Runs the `scan` subcommand by copying its options into a ScanRun, which prepares and runs the
 * deep scan and, when it runs, the post-scan processing whose volumes end up in the run's store.
 * The findings inside the requested range feed both the text summary and the optional JSON
 * document, so the two always agree. The JSON is built in two parts: ScanJson renders the object
 * without its closing brace, and WriteJson appends the volumes and the brace. The JSON file is
 * created before the scan and removed again when the scan never ran or its source could not be
 * opened.
 */
#include "cmd_scan.h"
#include "cli_text.h"
#include "listing_json.h"
#include "scan_run.h"
#include "terminal_text.h"
#include "work_clock.h"
#include "source_view.h"

#include <CLI/CLI.hpp>
#include <map>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "core/memory_tags.h"
#include "content/carve.h"
#include "core/user_prompt.h"
#include "io/bad_sector_map.h"
#include "io/progress.h"
#include "io/sector_source.h"
#include "platform/interrupt.h"
#include "platform/output_file.h"
#include "platform/source_file.h"
#include "rebuild/post_scan.h"
#include "scan/hit_store.h"
#include "scan/job_state.h"
#include "scan/kind_names.h"
#include "scan/range_findings.h"
#include "scan/scan_clock.h"
#include "scan/scan_pipeline.h"

namespace trovium::cli {
namespace {

// The statistics under their labels in the summary.
std::vector<std::pair<const Text*, uint64_t>> StatsByLabel(const ScanStats& s) {
  // Order matters: the summary prints these lines in exactly this sequence.
  return {{&txt::kStatTotal, s.totalSectors},          {&txt::kStatDone, s.doneSectors},
          {&txt::kStatFiles, s.filesFound},            {&txt::kStatEbr, s.ebrHits},
          {&txt::kStatNtfsBoot, s.ntfsBootHits},       {&txt::kStatFatBoot, s.fatBootHits},
          {&txt::kStatExfatBoot, s.exfatBootHits},     {&txt::kStatFileRecords, s.fileRecordHits},
          {&txt::kStatFatDirs, s.fatDirHits},          {&txt::kStatIndx, s.indxHits},
          {&txt::kStatExfatDirs, s.exfatDirHits}};
}

// The same statistics under their JSON keys.
std::vector<std::pair<const char*, uint64_t>> StatsJsonKeys(const ScanStats& s) {
  // Same order as StatsByLabel, and ordered_json keeps it in the output.
  return {{"total_sectors", s.totalSectors},     {"done_sectors", s.doneSectors},
          {"files_found", s.filesFound},         {"ebr_hits", s.ebrHits},
          {"ntfs_boot_hits", s.ntfsBootHits},    {"fat_boot_hits", s.fatBootHits},
          {"exfat_boot_hits", s.exfatBootHits},  {"file_record_hits", s.fileRecordHits},
          {"fat_dir_hits", s.fatDirHits},        {"indx_hits", s.indxHits},
          {"exfat_dir_hits", s.exfatDirHits}};
}

// Name of a carved file's size status.
const char* CarveStatusName(uint8_t status) {
  // Any status outside the four handled ones gives an empty name rather than failing.
  switch (status) {
    case kCarveNoRule: return "no_size_rule";
    case kCarvePending: return "pending";
    case kCarveSized: return "sized";
    case kCarveInvalid: return "invalid";
    default: return "";
  }
}

// Exit code of a scan that could not read a single sector of its range.
constexpr int kNothingReadable = 1;  // as a source that cannot be read at all

// The total sector count comes first, then every unreadable range as its first LBA and its length.
nlohmann::ordered_json ReadErrorsJson(const std::vector<SectorRange>& unreadable) {
  nlohmann::ordered_json ranges = nlohmann::ordered_json::array();
  for (const SectorRange& r : unreadable) ranges.push_back({{"first_lba", r.first}, {"sectors", r.count}});
  return {{"sectors", SectorsIn(unreadable)}, {"ranges", ranges}};
}

// The scan's result as one JSON document (one line).
std::string ScanJson(const std::string& source, uint64_t offset, const ScanRun& run, const RangeFindings& found) {
  // Each hit goes into "hits"; only kinds 36 to 171 are also listed under "files".
  const ScanParameter& scan = run.scan();
  nlohmann::ordered_json by_name = nlohmann::ordered_json::object();
  for (const auto& [name, value] : StatsJsonKeys(found.stats)) by_name[name] = value;
  nlohmann::ordered_json hits = nlohmann::ordered_json::array();
  nlohmann::ordered_json files = nlohmann::ordered_json::array();
  for (const ScanHit& h : found.hits) {
    // File hits carry their carved size; structure payloads are table indices or numbers of no use outside.
    uint64_t size = h.kind < 172 ? h.payload : 0;
    hits.push_back(
        {{"kind", h.kind}, {"kind_name", KindName(h.kind)}, {"lba", h.lba}, {"sub", h.sub}, {"size", size}});
    // Carved files: status 0 no size rule, 3 still pending at the end, 4 sized, 5 invalid.
    if (h.kind >= 36 && h.kind < 172) {
      files.push_back({{"kind", h.kind},
                       {"kind_name", KindName(h.kind)},
                       {"first_lba", h.lba},
                       {"status", h.sub},
                       {"status_name", CarveStatusName(h.sub)},
                       {"size", size}});
    }
  }
  nlohmann::ordered_json out = {{"source", source},
                                {"offset", offset},
                                {"stats", by_name},
                                {"read_errors", ReadErrorsJson(scan.unreadable)},
                                {"hits", hits},
                                {"files", files},
                                {"timing", {{"scan_seconds", run.scan_seconds()},
                                            {"post_scan", run.post_scan_ran()},
                                            {"post_scan_seconds", run.post_scan_seconds()}}}};
  // Compact dump: replacing invalid UTF-8 keeps a bad name in a hit from throwing, and it makes
  // the last character the closing brace.
  std::string text = out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  text.pop_back();  // the closing brace: the volumes come last, written file by file
  return text;
}

// The store addresses of the volumes a scan made: those of the file systems,
// then "找到的文件".
std::vector<uint32_t> ScanVolumeAddresses(const FoundFileStore& store) {
  // The order here is the order of the printed list and of the JSON "volumes" array.
  std::vector<uint32_t> out;
  for (uint32_t i = kFirstRealVolume; i < store.VolumeCount(); ++i) out.push_back(i);
  // "找到的文件" is added only when the store holds a volume at that address, and it always comes last.
  if (store.VolumeCount() > kFoundVolumeIndex) out.push_back(kFoundVolumeIndex);
  return out;
}

// Files, deleted ones among them, of a volume (folders not counted).
std::pair<uint64_t, uint64_t> FileCounts(const VolumeRecord& v) {
  uint64_t files = 0, deleted = 0;
  // Starts after the root record; invalid records and folders are skipped, so only real files are
  // counted.
  for (uint32_t i = kRootIndex + 1; i < v.file_count; ++i) {
    if (!IsValidRecord(v, i) || v.files[i].is_dir()) continue;
    ++files;
    if (v.files[i].is_deleted()) ++deleted;
  }
  return {files, deleted};
}

// The volumes after the scan: file system, start, size and files of each,
// and the files of "找到的文件" by type.
void PrintVolumes(std::ostream& out, const FoundFileStore& store) {
  const std::vector<uint32_t> addresses = ScanVolumeAddresses(store);
  out << Say(txt::kScanVolumesHead) << "\n";
  for (const uint32_t i : addresses) {
    store.ReadVolume(i, [&](const VolumeRecord& v) {
      const auto [files, deleted] = FileCounts(v);
      if (v.fs_kind != kFsFound) {
        // The number printed is the store address minus kFoundVolumeIndex, not the raw address.
        out << Say(txt::kScanVolumeLine, i - kFoundVolumeIndex, FsName(v.fs_kind), v.start_lba, v.sector_count,
                   files, deleted, TerminalSafe(store.Title(i)))
            << "\n";
        return;
      }
      out << Say(txt::kScanFoundLine, TerminalSafe(v.label), files) << "\n";
      // A std::map, so the type lines come out sorted by type name, each name once.
      std::map<std::string, uint64_t> by_type;
      // Records before kFirstFoundFileIndex are not counted among the types.
      for (uint32_t r = kFirstFoundFileIndex; r < v.file_count; ++r)
        if (IsValidRecord(v, r) && !v.files[r].is_dir()) ++by_type[KindName(v.files[r].type_code)];
      for (const auto& [name, n] : by_type) out << Say(txt::kScanFoundTypeLine, name, n) << "\n";
    });
  }
}

// The JSON goes to standard output ("-") or to a file opened before the scan
// starts, so that a file that cannot be written fails at once.
bool WriteJson(platform::OutputFile* file, const std::string& source, uint64_t offset, const ScanRun& run,
               const RangeFindings& found) {
  // The tail closes the object that ScanJson left open: ScanJson's text, then `,"volumes":[...]`,
  // then `}` and a newline.
  std::ostringstream volumes;
  volumes << ",\"volumes\":";
  WriteVolumesJson(volumes, run.store(), ScanVolumeAddresses(run.store()), {});
  volumes << "}\n";
  const std::string text = ScanJson(source, offset, run, found) + volumes.str();
  if (!file) {
    std::cout << text << std::flush;
    return static_cast<bool>(std::cout);
  }
  // Close comes first in the && and so runs even when the write failed; the result is true only if
  // both succeed.
  const bool written = file->Write(text.data(), text.size()).ok();
  return file->Close().ok() && written;
}

}  // namespace

// --start and --count each require the other, so a range is always given in full.
CLI::App* AddScanCommand(CLI::App& app, ScanOptions& options) {
  CLI::App* cmd = app.add_subcommand("scan", Say(txt::kHelpScan));
  cmd->add_option("SOURCE", options.source, Say(txt::kHelpSource))->required();
  AddOffsetOption(*cmd, options.offset);
  AddModeOption(*cmd, options.mode);
  CLI::Option* start = cmd->add_option(
      "--start", options.start, Say(txt::kHelpStart));
  CLI::Option* count =
      cmd->add_option("--count", options.count, Say(txt::kHelpCount));
  start->needs(count);
  count->needs(start);
  // The value "-" sends the JSON to standard output; any other value is a file path.
  cmd->add_option("--json", options.json_file, Say(txt::kHelpScanJson));
  CLI::Option* yes = cmd->add_flag("--yes", options.yes, Say(txt::kHelpScanYes));
  CLI::Option* no = cmd->add_flag("--no", options.no, Say(txt::kHelpScanNo));
  yes->excludes(no);
  const std::vector<std::string> yes_no = {"yes", "no"};
  // Only "yes" or "no" pass; if the option is left out the string stays empty.
  cmd->add_option("--save-scan", options.save_scan, Say(txt::kHelpSaveScan))->check(CLI::IsMember(yes_no));
  cmd->add_option("--reuse-scan", options.reuse_scan, Say(txt::kHelpReuseScan))->check(CLI::IsMember(yes_no));
  cmd->add_option("--scan-data", options.scan_data, Say(txt::kHelpScanData))->option_text("FILE");
  cmd->add_option("--video", options.video, Say(txt::kHelpVideo))->check(CLI::IsMember({"mov", "mts"}));
  return cmd;
}

// Returns Prepare's refusal code unchanged, 1 for an unwritable JSON file or a scan that did not
// run, and otherwise the code worked out after the summary.
int RunScanCommand(const ScanOptions& options) {
  ScanRunOptions run_options;
  run_options.source = options.source;
  run_options.offset = options.offset;
  run_options.mode = options.mode;
  run_options.start = options.start;
  run_options.count = options.count;
  // --yes and --no exclude each other, so at most one of them sets the answer.
  if (options.yes) run_options.answer = true;
  if (options.no) run_options.answer = false;
  // An empty string becomes nullopt, which ScanRunOptions gets as "not decided"; "yes" becomes
  // true and "no" becomes false.
  auto yes_no = [](const std::string& v) -> std::optional<bool> {
    if (v.empty()) return std::nullopt;
    return v == "yes";
  };
  run_options.reuse_scan = yes_no(options.reuse_scan);
  run_options.save_scan = yes_no(options.save_scan);
  run_options.scan_data = options.scan_data;
  run_options.video = options.video;
  ScanRun run;
  if (const int refused = run.Prepare(run_options); refused != 0) return refused;

  const bool json_to_stdout = options.json_file == "-";
  platform::OutputFile json_file;
  // The file is created before Run, so a path that cannot be written fails at once instead of
  // after a long scan.
  if (!options.json_file.empty() && !json_to_stdout) {
    const platform::OutputStatus created = json_file.Create(options.json_file, false);
    if (!created.ok()) {
      std::cerr << "trovium-cli: " << Say(txt::kCannotWriteWhy, options.json_file, std::strerror(created.err_no))
                << "\n";
      return 1;
    }
  }
  // A scan that never ran leaves no empty JSON file behind.
  auto drop_json_file = [&] {
    if (json_file.is_open()) {
      json_file.Close();
      platform::RemoveOutputFile(options.json_file);
    }
  };
  // A failed run removes the JSON file that was just created and exits with 1.
  if (!run.Run()) {
    drop_json_file();
    return 1;
  }
  ScanParameter& scan = run.scan();

  // The text and the JSON report the same findings: those inside the range.
  const RangeFindings found = FindingsInRange(*scan.hits, scan.final_stats, run.start(), run.count());
  // With the JSON on standard output the summary goes to stderr.
  std::ostream& summary = json_to_stdout ? std::cerr : std::cout;
  summary << Say(txt::kSource, options.source) << "\n";
  if (options.offset != 0) summary << Say(txt::kOffsetLine, options.offset) << "\n";
  for (const auto& [label, value] : StatsByLabel(found.stats))
    summary << Say(txt::kStatLine, Say(*label), value) << "\n";
  const uint64_t unreadable = SectorsIn(scan.unreadable);
  summary << Say(txt::kStatLine, Say(txt::kStatUnreadable), unreadable) << "\n";
  for (const SectorRange& r : scan.unreadable) summary << Say(txt::kUnreadableRange, r.first, r.count) << "\n";
  // The volume list appears only when post-scan processing ran.
  if (run.post_scan_ran()) PrintVolumes(summary, run.store());
  const bool nothing_read = run.nothing_read();
  // Precedence: an open failure gives 1, then Ctrl-C gives 130, then a range with no readable
  // sector gives kNothingReadable, otherwise 0. For example, an interrupted scan that also read
  // nothing still returns 130.
  int code = run.open_failed() ? 1 : run.interrupted() ? 130 : nothing_read ? kNothingReadable : 0;
  if (nothing_read) std::cerr << "trovium-cli: " << Say(txt::kNoSectorReadable, options.source) << "\n";
  // No JSON is written when the source could not be opened; that file is dropped below instead.
  if (!options.json_file.empty() && !run.open_failed() &&
      !WriteJson(json_to_stdout ? nullptr : &json_file, options.source, options.offset, run, found)) {
    std::cerr << "trovium-cli: " << Say(txt::kCannotWrite, options.json_file) << "\n";
    // A JSON write failure only turns a 0 into 1; an existing 130 or 1 is kept.
    code = code == 0 ? 1 : code;
  }
  if (run.open_failed()) drop_json_file();
  if (run.interrupted()) std::cerr << "trovium-cli: " << Say(txt::kScanStopped) << "\n";
  // A failed save likewise only turns success into 1.
  if (run.save_failed() && code == 0) code = 1;
  return code;
}

}  // namespace trovium::cli
