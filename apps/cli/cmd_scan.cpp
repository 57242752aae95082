#include "cmd_scan.h"
#include "cli_text.h"
#include "work_clock.h"
#include "source_view.h"
#include "scan_prompt.h"

#include <CLI/CLI.hpp>
#include <map>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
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
#include "rebuild/scan_data_hooks.h"
#include "rebuild/scan_link.h"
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
  return {{&txt::kStatTotal, s.totalSectors},          {&txt::kStatDone, s.doneSectors},
          {&txt::kStatFiles, s.filesFound},            {&txt::kStatEbr, s.ebrHits},
          {&txt::kStatNtfsBoot, s.ntfsBootHits},       {&txt::kStatFatBoot, s.fatBootHits},
          {&txt::kStatExfatBoot, s.exfatBootHits},     {&txt::kStatFileRecords, s.fileRecordHits},
          {&txt::kStatFatDirs, s.fatDirHits},          {&txt::kStatIndx, s.indxHits},
          {&txt::kStatExfatDirs, s.exfatDirHits}};
}

// The same statistics under their JSON keys.
std::vector<std::pair<const char*, uint64_t>> StatsJsonKeys(const ScanStats& s) {
  return {{"total_sectors", s.totalSectors},     {"done_sectors", s.doneSectors},
          {"files_found", s.filesFound},         {"ebr_hits", s.ebrHits},
          {"ntfs_boot_hits", s.ntfsBootHits},    {"fat_boot_hits", s.fatBootHits},
          {"exfat_boot_hits", s.exfatBootHits},  {"file_record_hits", s.fileRecordHits},
          {"fat_dir_hits", s.fatDirHits},        {"indx_hits", s.indxHits},
          {"exfat_dir_hits", s.exfatDirHits}};
}

// Name of a carved file's size status.
const char* CarveStatusName(uint8_t status) {
  switch (status) {
    case kCarveNoRule: return "no_size_rule";
    case kCarvePending: return "pending";
    case kCarveSized: return "sized";
    case kCarveInvalid: return "invalid";
    default: return "";
  }
}

// "h:mm:ss" of a number of seconds.
std::string Clock(uint64_t seconds) {
  char b[40];
  std::snprintf(b, sizeof b, "%llu:%02llu:%02llu", static_cast<unsigned long long>(seconds / 3600),
                static_cast<unsigned long long>(seconds / 60 % 60), static_cast<unsigned long long>(seconds % 60));
  return b;
}

void DrawProgress(const ScanStats& s) {
  const uint32_t elapsed = ScanElapsedSeconds();
  const std::optional<uint64_t> left = RemainingSeconds(s.doneSectors, s.totalSectors, elapsed);
  const std::string line = Say(txt::kScanProgress, s.doneSectors / 2048, s.totalSectors / 2048, s.filesFound,
                               Clock(elapsed), left ? Clock(*left) : std::string("--:--:--"));
  std::fprintf(stderr, "\r\033[K%s", line.c_str());
  std::fflush(stderr);
}

void DrawScanDataProgress(const ProgressReport& r) {
  const Text& text = r.reportKind == kProgressScanDataLoad ? txt::kScanDataLoading : txt::kScanDataSaving;
  const std::string line = Say(text, r.records.recordsDone, r.records.recordsTotal);
  std::fprintf(stderr, "\r\033[K%s", line.c_str());
  std::fflush(stderr);
}

// Exit code of a scan that could not read a single sector of its range.
constexpr int kNothingReadable = 1;  // as a source that cannot be read at all

nlohmann::ordered_json ReadErrorsJson(const std::vector<SectorRange>& unreadable) {
  nlohmann::ordered_json ranges = nlohmann::ordered_json::array();
  for (const SectorRange& r : unreadable) ranges.push_back({{"first_lba", r.first}, {"sectors", r.count}});
  return {{"sectors", SectorsIn(unreadable)}, {"ranges", ranges}};
}

// The scan's result as one JSON document (one line).
std::string ScanJson(const std::string& source, uint64_t offset, const ScanParameter& scan,
                     const RangeFindings& found) {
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
                                {"files", files}};
  return out.dump() + "\n";
}

// The JSON goes to standard output ("-") or to a file opened before the scan
// starts, so that a file that cannot be written fails at once.
bool WriteJson(platform::OutputFile* file, const std::string& source, uint64_t offset, const ScanParameter& scan,
               const RangeFindings& found) {
  const std::string text = ScanJson(source, offset, scan, found);
  if (!file) {
    std::cout << text << std::flush;
    return static_cast<bool>(std::cout);
  }
  const bool written = file->Write(text.data(), text.size()).ok();
  return file->Close().ok() && written;
}

}  // namespace

CLI::App* AddScanCommand(CLI::App& app, ScanOptions& options) {
  CLI::App* cmd = app.add_subcommand("scan", Say(txt::kHelpScan));
  cmd->add_option("SOURCE", options.source, Say(txt::kHelpSource))->required();
  AddOffsetOption(*cmd, options.offset);
  const std::map<std::string, int> modes = {{"all", kModeAll},         {"deleted", kModeDeleted},
                                            {"partition", kModePartition}, {"usb", kModeUsb},
                                            {"recycle", kModeRecycle},    {"disk", kModeDisk}};
  cmd->add_option("--mode", options.mode, Say(txt::kHelpMode))
      ->transform(CLI::CheckedTransformer(modes, CLI::ignore_case))
      ->option_text("MODE");
  CLI::Option* start = cmd->add_option(
      "--start", options.start, Say(txt::kHelpStart));
  CLI::Option* count =
      cmd->add_option("--count", options.count, Say(txt::kHelpCount));
  start->needs(count);
  count->needs(start);
  cmd->add_option("--json", options.json_file, Say(txt::kHelpScanJson));
  CLI::Option* yes = cmd->add_flag("--yes", options.yes, Say(txt::kHelpScanYes));
  CLI::Option* no = cmd->add_flag("--no", options.no, Say(txt::kHelpScanNo));
  yes->excludes(no);
  const std::vector<std::string> yes_no = {"yes", "no"};
  cmd->add_option("--save-scan", options.save_scan, Say(txt::kHelpSaveScan))->check(CLI::IsMember(yes_no));
  cmd->add_option("--reuse-scan", options.reuse_scan, Say(txt::kHelpReuseScan))->check(CLI::IsMember(yes_no));
  cmd->add_option("--scan-data", options.scan_data, Say(txt::kHelpScanData))->option_text("FILE");
  return cmd;
}

int RunScanCommand(const ScanOptions& options) {
  // Checked here: the reader would otherwise wait for a stop that never comes.
  CSectorSource probe;
  if (const int unopened = OpenCommandSource(options.source, options.offset, probe); unopened != 0) return unopened;
  const uint64_t device_sectors = probe.lastLba + 1;  // of the view from the offset on
  CloseSource(probe);
  uint64_t start = options.start;
  uint64_t count = options.count == 0 ? device_sectors - std::min(start, device_sectors) : options.count;
  if (start >= device_sectors || count == 0 || count > device_sectors - start) {
    std::cerr << "trovium-cli: " << Say(txt::kRangeOutside, start, count, device_sectors, options.source) << "\n";
    return 1;
  }

  const bool json_to_stdout = options.json_file == "-";
  platform::OutputFile json_file;
  if (!options.json_file.empty() && !json_to_stdout) {
    const platform::OutputStatus created = json_file.Create(options.json_file, false);
    if (!created.ok()) {
      std::cerr << "trovium-cli: " << Say(txt::kCannotWriteWhy, options.json_file, std::strerror(created.err_no))
                << "\n";
      return 1;
    }
  }

  std::optional<bool> answer;
  if (options.yes) answer = true;
  if (options.no) answer = false;
  auto yes_no = [](const std::string& v) -> std::optional<bool> {
    if (v.empty()) return std::nullopt;
    return v == "yes";
  };
  ScanPrompt prompt(answer, yes_no(options.reuse_scan), yes_no(options.save_scan));
  const std::string scan_data_file = options.scan_data.empty() ? DefaultScanDataPath() : options.scan_data;
  if (scan_data_file.empty() && options.save_scan == "yes") {
    std::cerr << "trovium-cli: " << Say(txt::kScanDataNoPlace) << "\n";
    return 1;
  }
  SetUserPrompt(&prompt);

  VolumeRecord volume;
  volume.device_path = options.source;
  volume.display_name = options.source;
  volume.start_lba = start;
  volume.sector_count = count;
  volume.device_sectors = device_sectors;
  volume.view_start = options.offset;
  SetRecoveryMode(options.mode);
  SetCurrentSource(volume);
  PrepareScanSettings();

  ScanParameter scan;
  FillScanParameterFromJob(scan);
  InstallRebuildHooks(scan.hooks);
  scan.post_scan_delay_ms = 0;
  // The source names its scan data: the image's full path, and the view's
  // first sector when it does not start at the beginning.
  std::error_code ec;
  std::string disk_name = std::filesystem::weakly_canonical(options.source, ec).string();
  if (ec || disk_name.empty()) disk_name = options.source;
  if (options.offset != 0) disk_name += "@" + std::to_string(options.offset);
  InstallScanDataHooks(scan, {scan_data_file, disk_name, {}});
  if (options.save_scan == "no") scan.hooks.save_scan_data = nullptr;
  // Asked for explicitly, a save does not wait for two minutes of scanning.
  if (options.save_scan == "yes")
    scan.hooks.elapsed_seconds = [] { return std::max(ScanElapsedSeconds(), kSaveOfferMinSeconds); };
  platform::InstallInterruptHandler();
  // A scan that never ran leaves no empty JSON file behind.
  auto drop_json_file = [&] {
    if (json_file.is_open()) {
      json_file.Close();
      platform::RemoveOutputFile(options.json_file);
    }
  };
  if (!StartDeepScan(scan)) {
    drop_json_file();
    SetUserPrompt(nullptr);
    return 1;
  }
  const bool show_progress = platform::StderrIsTerminal();
  bool interrupted = false;
  bool open_failed = false;
  ScanStats live{};
  ProgressReport records{};  // loading or saving scan data
  auto last_draw = std::chrono::steady_clock::now();
  while (!DeepScanDone(scan)) {
    if (!interrupted && platform::StopRequested()) {
      interrupted = true;
      StopDeepScan(scan);
    }
    if (!open_failed && scan.reader_open_failed.load()) {
      open_failed = true;
      std::cerr << "trovium-cli: " << Say(txt::kScanCannotOpen, options.source) << "\n";
      StopDeepScan(scan);
    }
    ProgressReport report{};
    if (TakeProgress(report)) {
      if (report.reportKind == kProgressScan) live = report.scan;
      if (report.reportKind == kProgressScanDataLoad || report.reportKind == kProgressScanDataSave) records = report;
    }
    auto now = std::chrono::steady_clock::now();
    if (show_progress && !prompt.asking() && now - last_draw >= std::chrono::milliseconds(250)) {
      last_draw = now;
      if (records.reportKind != 0 && records.records.recordsDone < records.records.recordsTotal) {
        DrawScanDataProgress(records);
      } else {
        DrawProgress(live);
      }
    }
    // Short naps: the scan's end is seen at once, at no cost worth naming.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  WaitDeepScan(scan);
  if (show_progress) {
    DrawProgress(scan.final_stats);
    std::fputc('\n', stderr);
  }

  // The text and the JSON report the same findings: those inside the range.
  const RangeFindings found = FindingsInRange(*scan.hits, scan.final_stats, start, count);
  // With the JSON on standard output the summary goes to stderr.
  std::ostream& summary = json_to_stdout ? std::cerr : std::cout;
  summary << Say(txt::kSource, options.source) << "\n";
  if (options.offset != 0) summary << Say(txt::kOffsetLine, options.offset) << "\n";
  for (const auto& [label, value] : StatsByLabel(found.stats))
    summary << Say(txt::kStatLine, Say(*label), value) << "\n";
  const uint64_t unreadable = SectorsIn(scan.unreadable);
  summary << Say(txt::kStatLine, Say(txt::kStatUnreadable), unreadable) << "\n";
  for (const SectorRange& r : scan.unreadable) summary << Say(txt::kUnreadableRange, r.first, r.count) << "\n";
  const bool nothing_read = !open_failed && !interrupted && scan.sectors_read == 0 && unreadable > 0;
  int code = open_failed ? 1 : interrupted ? 130 : nothing_read ? kNothingReadable : 0;
  if (nothing_read) std::cerr << "trovium-cli: " << Say(txt::kNoSectorReadable, options.source) << "\n";
  if (!options.json_file.empty() && !open_failed &&
      !WriteJson(json_to_stdout ? nullptr : &json_file, options.source, options.offset, scan, found)) {
    std::cerr << "trovium-cli: " << Say(txt::kCannotWrite, options.json_file) << "\n";
    code = code == 0 ? 1 : code;
  }
  if (open_failed) drop_json_file();
  if (interrupted) std::cerr << "trovium-cli: " << Say(txt::kScanStopped) << "\n";
  if (prompt.reused()) std::cerr << Say(txt::kScanDataReused, scan_data_file) << "\n";
  if (prompt.saved()) std::cerr << Say(txt::kScanDataSaved, scan_data_file) << "\n";
  if (prompt.save_failed() && code == 0) code = 1;
  ShutdownDeepScan(scan);
  SetUserPrompt(nullptr);
  return code;
}

}  // namespace trovium::cli
