/*
 * Runs the recover subcommand. It loads the quick listing or one deep scan into a FoundFileStore
 * and turns --volume and --path into check marks, as clicks in the results tree would. It then
 * checks and creates the output folder, runs the export engine's SaveAllToDirThread with a
 * progress line, and prints a text or JSON summary. The job shares the store, a RecoverPrompt that
 * answers overwrite questions, and a LineView that turns Ctrl-C into a stop. The order matters:
 * the marks must be set before CountCheckedForExport sizes the selection, and that size is what
 * the output checks test for room.
 */
#include "cmd_recover.h"
#include "cli_text.h"
#include "source_view.h"
#include "terminal_text.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <map>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/soft_config.h"
#include "export/export_engine.h"
#include "export/output_checks.h"
#include "fs/quick_listing.h"
#include "platform/interrupt.h"
#include "platform/source_file.h"
#include "platform/terminal_input.h"
#include "path_selection.h"
#include "progress_line.h"
#include "recover_prompt.h"
#include "scan_run.h"
#include "io/recovery_mode.h"
#include "store/store.h"

namespace trovium::cli {
namespace {

// Ticks the progress line; Ctrl-C stops the export.
class LineView : public ProgressView {
 public:
  // The view holds a reference, so the ProgressLine must outlive it; both live on
  // RunRecoverCommand's stack for the whole export.
  explicit LineView(ProgressLine& line) : line_(line) {}
  // Only export-copy reports move the line. Returning false once a stop is requested tells the
  // progress loop to end.
  bool Tick(const ProgressReport* report) override {
    if (report && report->reportKind == kProgressExportCopy) line_.Show(report->exportCopy);
    return !platform::StopRequested();
  }
  void Done(bool) override { line_.Finish(); }

 private:
  ProgressLine& line_;
};

// Records of a volume to check: the files and the empty folders --path
// selects (every one without it). Folders with children follow their
// children's marks; an empty one is checked itself so that it is recovered
// as an empty folder.
std::vector<uint32_t> SelectRecords(const VolumeRecord& v, const std::vector<PathGlob>& globs) {
  const std::vector<uint8_t> marks = MarkPathSelection(v, globs);
  std::vector<uint32_t> out;
  // Marks are kept per record index, and only kPathSelected records are considered.
  for (uint32_t i = 0; i < marks.size(); ++i) {
    if (marks[i] != kPathSelected) continue;
    const FileRecord& r = v.files[i];
    // A folder counts as empty when none of its children is a valid record other than the root. So
    // for a selected folder "a" that holds the file "a/x", only x's index is returned.
    const bool empty_dir = r.is_dir() && std::none_of(r.children.begin(), r.children.end(), [&](uint32_t c) {
                             return c != kRootIndex && IsValidRecord(v, c);
                           });
    if (!r.is_dir() || empty_dir) out.push_back(i);
  }
  return out;
}

void PrintJsonSummary(const ExportJob& job, uint64_t offset) {
  const ExportTotals& t = job.totals;
  // Each guessed file is written as an object with a guessed flag; each failure pairs its path
  // with its ExportFailureName.
  nlohmann::ordered_json guessed = nlohmann::ordered_json::array();
  for (const std::string& p : t.guessed_paths) guessed.push_back({{"path", p}, {"guessed", true}});
  nlohmann::ordered_json failures = nlohmann::ordered_json::array();
  for (const FailedFile& f : t.failures) failures.push_back({{"path", f.path}, {"reason", ExportFailureName(f.reason)}});
  const nlohmann::ordered_json out = {{"offset", offset},
                                      {"output", job.export_root},
                                      {"report", job.report.path()},
                                      {"report_complete", !t.report_incomplete},
                                      {"selected", t.files_selected},
                                      {"attempted", t.files_attempted},
                                      {"recovered", t.files_recovered},
                                      {"bytes", t.bytes_written},
                                      {"skipped", t.files_skipped},
                                      {"failed", t.files_failed},
                                      {"not_attempted", t.files_not_attempted},
                                      {"failures", failures},
                                      {"partial", t.files_partial},
                                      {"partial_paths", t.partial_paths},
                                      {"guessed", t.files_guessed},
                                      {"guessed_files", guessed},
                                      {"unreliable_size", t.files_unreliable},
                                      {"unreliable_size_paths", t.unreliable_paths},
                                      {"recovered_with_unreadable_sectors", t.files_zero_filled},
                                      {"unreadable_sectors", t.zero_filled_sectors},
                                      {"unreadable_sector_paths", t.zero_filled_paths},
                                      {"out_of_space", t.out_of_space},
                                      {"output_refused", t.root_failed}};
  // Invalid UTF-8 in paths is written as U+FFFD rather than making dump throw.
  std::cout << out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}

void PrintTextSummary(const ExportJob& job) {
  const ExportTotals& t = job.totals;
  // A refused output folder is reported first, naming the first failure's path and reason when
  // there is one.
  if (t.root_failed) {
    std::cerr << "trovium-cli: "
              << (t.failures.empty() ? std::string(Say(txt::kRootFailed))
                                     : Say(txt::kRootFailedWhy, TerminalSafe(t.failures.front().path),
                                           FailureReasonText(t.failures.front().reason)))
              << "\n";
  }
  if (!job.export_root.empty()) std::cout << Say(txt::kOutputFolder, TerminalSafe(job.export_root)) << "\n";
  // Files with unreadable sectors written as zeros are not counted as whole.
  std::cout << Say(txt::kRecoveredWhole, t.files_recovered - t.files_zero_filled, t.files_selected, t.bytes_written);
  if (t.files_zero_filled) std::cout << Say(txt::kZeroFilled, t.files_zero_filled, t.zero_filled_sectors);
  if (t.files_skipped) std::cout << Say(txt::kSkipped, t.files_skipped);
  if (t.files_failed) std::cout << Say(txt::kFailed, t.files_failed);
  if (t.files_partial) std::cout << Say(txt::kPartlyKept, t.files_partial);
  if (t.files_not_attempted) std::cout << Say(txt::kNotAttempted, t.files_not_attempted);
  if (t.files_guessed) std::cout << Say(txt::kGuessedFiles, t.files_guessed);
  if (t.files_unreliable) std::cout << Say(txt::kBeyondVolume, t.files_unreliable);
  std::cout << "\n";
  size_t listed = 0;
  for (const FailedFile& f : t.failures) {
    // When the root failed, its failure was the first entry and has already been reported above,
    // so only that entry is skipped.
    if (t.root_failed && listed++ == 0) continue;
    std::cout << Say(txt::kListFailed, TerminalSafe(f.path), FailureReasonText(f.reason)) << "\n";
  }
  // The failure list can hold fewer entries than the failed count; the remainder is only
  // announced.
  if (t.files_failed > t.failures.size()) std::cout << Say(txt::kListMore) << "\n";
  for (const std::string& p : t.partial_paths) std::cout << Say(txt::kListPartial, TerminalSafe(p)) << "\n";
  for (const std::string& p : t.guessed_paths) std::cout << Say(txt::kListGuessed, TerminalSafe(p)) << "\n";
  for (const std::string& p : t.unreliable_paths) std::cout << Say(txt::kListUnreliable, TerminalSafe(p)) << "\n";
  for (const std::string& p : t.zero_filled_paths) std::cout << Say(txt::kListZeroFilled, TerminalSafe(p)) << "\n";
  // A report path means the report exists, and it is marked when incomplete. With no path, an
  // incomplete report means none was written.
  if (!job.report.path().empty()) {
    std::cout << Say(txt::kReport, TerminalSafe(job.report.path()))
              << (t.report_incomplete ? Say(txt::kReportIncompleteMark) : "") << "\n";
  } else if (t.report_incomplete) {
    std::cerr << "trovium-cli: " << Say(txt::kReportNotWritten) << "\n";
  }
  if (t.out_of_space) std::cerr << "trovium-cli: " << Say(txt::kOutputFull) << "\n";
}

}  // namespace

CLI::App* AddRecoverCommand(CLI::App& app, RecoverOptions& o) {
  CLI::App* cmd = app.add_subcommand(
      "recover", Say(txt::kHelpRecover));
  cmd->add_option("SOURCE", o.source, Say(txt::kHelpSource))->required();
  cmd->add_option("--out", o.out, Say(txt::kHelpOut))->required();
  AddOffsetOption(*cmd, o.offset);
  auto* deleted =
      cmd->add_flag("--deleted", o.deleted_only, Say(txt::kHelpRecoverDeleted));
  auto* existing = cmd->add_flag("--existing", o.existing_only, Say(txt::kHelpRecoverExisting));
  // The two flags are refused together at parse time.
  deleted->excludes(existing);
  cmd->add_option("--volume", o.volume, Say(txt::kHelpVolume));
  cmd->add_option("--path", o.paths, Say(txt::kHelpRecoverPath))
      ->type_name("GLOB");
  cmd->add_flag("--ignore-case", o.ignore_case, Say(txt::kHelpIgnoreCase));
  // The value stays empty when the option is not given; RunRecoverCommand then picks ask or skip
  // depending on whether stdin is a terminal.
  cmd->add_option("--overwrite", o.overwrite, Say(txt::kHelpOverwrite))
      ->check(CLI::IsMember({"ask", "overwrite", "skip"}));
  // An unset value and "keep" both end up as ReadErrorPolicy::kKeep.
  cmd->add_option("--on-read-error", o.on_read_error, Say(txt::kHelpOnReadError))
      ->check(CLI::IsMember({"empty", "keep", "zeros"}));
  auto* yes = cmd->add_flag("--yes", o.yes, Say(txt::kHelpRecoverYes));
  auto* no = cmd->add_flag("--no", o.no, Say(txt::kHelpRecoverNo));
  cmd->add_option("--report", o.report, Say(txt::kHelpReport));
  cmd->add_flag("--json", o.json, Say(txt::kHelpRecoverJson));
  yes->excludes(no);
  CLI::Option* scan = cmd->add_flag("--scan", o.scan, Say(txt::kHelpRecoverScan));
  // --mode, --start, --count and --video all need --scan, and --start and --count must come
  // together.
  AddModeOption(*cmd, o.mode)
      ->needs(scan);
  CLI::Option* start = cmd->add_option("--start", o.start, Say(txt::kHelpStart))->needs(scan);
  CLI::Option* count = cmd->add_option("--count", o.count, Say(txt::kHelpCount))->needs(scan);
  start->needs(count);
  count->needs(start);
  cmd->add_option("--video", o.video, Say(txt::kHelpVideo))->check(CLI::IsMember({"mov", "mts"}))->needs(scan);
  // --no answers every question with no, which cannot go with always overwriting, so the pair is
  // refused after parsing.
  cmd->final_callback([&o] {
    if (o.no && o.overwrite == "overwrite")
      throw CLI::ValidationError("--no", Say(txt::kNoWithOverwrite));
  });
  return cmd;
}

namespace {

// The view of --deleted / --existing.
ListingView ViewOf(const RecoverOptions& o) {
  return o.deleted_only ? ListingView::kDeleted : o.existing_only ? ListingView::kExisting : ListingView::kAll;
}

// The volumes of the quick listing into the store; 0, or the exit code.
int LoadListedVolumes(const RecoverOptions& o, FoundFileStore& store) {
  // scan_state stays 0, because nothing in this function asks the listing to stop.
  std::atomic<int> scan_state{0};
  ListOptions list;
  list.scan_state = &scan_state;
  list.view_start = o.offset;
  std::vector<VolumeRecord> volumes;
  platform::SourceOpenResult why;
  if (!ListSource(o.source, list, volumes, &why)) {
    if (o.offset != 0)
      std::cerr << "trovium-cli: " << Say(txt::kNothingAtOffset, o.offset, o.source) << "\n";
    else
      std::cerr << "trovium-cli: " << Say(txt::kNothingRecognised, o.source) << "\n";
    return 2;
  }
  // The listing is loaded already narrowed by --deleted or --existing.
  LoadListing(store, std::move(volumes), ViewOf(o), o.source, o.offset);
  return 0;
}

// The volumes of one deep scan into the store; 0, or the exit code. Files
// found by their content alone carry no deleted mark: "找到的文件" is taken
// whole under --deleted and --existing alike, the other volumes as `ls`
// would show them.
int LoadScannedVolumes(const RecoverOptions& o, ScanRun& run, FoundFileStore*& store) {
  ScanRunOptions options;
  options.source = o.source;
  options.offset = o.offset;
  options.mode = o.mode;
  options.start = o.start;
  options.count = o.count;
  options.video = o.video;
  // --yes and --no become the scan's fixed answer; without either, the answer is left unset.
  if (o.yes) options.answer = true;
  if (o.no) options.answer = false;
  if (const int refused = run.Prepare(options); refused != 0) return refused;
  // A failed run and an unopened source both give exit 1. The stop check comes after these, so a
  // scan that ran but was interrupted gives 130.
  if (!run.Run()) return 1;
  if (run.open_failed()) return 1;
  if (run.interrupted()) {
    std::cerr << "trovium-cli: " << Say(txt::kScanStopped) << "\n";
    return 130;
  }
  if (run.nothing_read()) {
    std::cerr << "trovium-cli: " << Say(txt::kNoSectorReadable, o.source) << "\n";
    return 1;
  }
  store = &run.store();
  const ListingView view = ViewOf(o);
  // The scan's store shows every file. For --deleted or --existing, its volumes are rebuilt from
  // PostScanVolumes and loaded again.
  if (view != ListingView::kAll) {
    std::vector<VolumeRecord> kept;
    for (const VolumeRecord& made : PostScanVolumes()) {
      VolumeRecord v = made;
      // Only file-system volumes are split. Under --deleted, the part SplitExistingDeleted returns
      // replaces the volume; under --existing, the volume as the split leaves it is kept. The
      // found-files volume passes through whole.
      if (v.fs_kind != kFsFound) {
        VolumeRecord deleted = SplitExistingDeleted(v, EmptyDirs::kKeep);
        if (view == ListingView::kDeleted) v = std::move(deleted);
      }
      kept.push_back(std::move(v));
    }
    VolumeRecord source;
    source.device_path = o.source;
    source.view_start = o.offset;
    store->LoadVolumes(std::move(kept), source, true, {}, EmptyDirs::kKeep);
  }
  uint64_t found = 0;
  // Counts the valid found files from kFirstFoundFileIndex on. Exit 2 comes only when there are
  // none and no real volume exists either.
  store->ReadVolume(kFoundVolumeIndex, [&](const VolumeRecord& v) {
    for (uint32_t i = kFirstFoundFileIndex; i < v.file_count; ++i) found += IsValidRecord(v, i) ? 1 : 0;
  });
  if (store->VolumeCount() <= kFirstRealVolume && found == 0) {
    std::cerr << "trovium-cli: " << Say(txt::kScanFoundNothing, o.source) << "\n";
    return 2;
  }
  return 0;
}

}  // namespace

int RunRecoverCommand(const RecoverOptions& o) {
  platform::InstallInterruptHandler();
  CSectorSource probe;
  // The probe gives the open error code and the byte size from the offset on; that size later
  // becomes the job's sector count.
  if (const int unopened = OpenCommandSource(o.source, o.offset, probe); unopened != 0) return unopened;
  const uint64_t source_bytes = GetSourceSize(probe);  // from the offset on
  CloseSource(probe);

  FoundFileStore listed;
  FoundFileStore* store_in_use = &listed;
  ScanRun run;
  // Only one loader runs. store_in_use keeps pointing at the local store unless the scan loader
  // points it at the ScanRun's store.
  if (const int failed = o.scan ? LoadScannedVolumes(o, run, store_in_use) : LoadListedVolumes(o, listed);
      failed != 0)
    return failed;
  FoundFileStore& store = *store_in_use;
  // With --scan, "找到的文件" is volume 0.
  const uint32_t first_volume = o.scan ? kFoundVolumeIndex : kFirstRealVolume;
  // --volume uses ls numbering: adding kFoundVolumeIndex gives the store address, which must lie
  // between first_volume and the last volume. So the found-files address is accepted as volume 0
  // only with --scan.
  if (o.volume && (*o.volume + kFoundVolumeIndex < first_volume || *o.volume + kFoundVolumeIndex >= store.VolumeCount())) {
    std::cerr << "trovium-cli: " << Say(o.scan ? txt::kNoSuchScannedVolume : txt::kNoSuchVolume, *o.volume, o.source)
              << "\n";
    return 1;
  }

  // The selection becomes check marks in the store, as clicks in the results tree would.
  uint64_t total_files = 0, total_bytes = 0;
  bool any_checked = false;  // a selection of empty folders alone is recovered too
  const std::vector<PathGlob> globs = CompilePathGlobs(o.paths, o.ignore_case);
  for (uint32_t a = first_volume; a < store.VolumeCount(); ++a) {
    // With --volume, every other address is skipped.
    if (o.volume && *o.volume != a - kFoundVolumeIndex) continue;
    std::vector<uint32_t> picked;
    store.ReadVolume(a, [&](const VolumeRecord& v) { picked = SelectRecords(v, globs); });
    for (uint32_t i : picked) {
      // Toggling flips the mark, so records that are already checked are left alone rather than
      // unchecked.
      if (store.CheckState(a, i) != kChecked) store.ToggleCheck(a, i);
    }
    // The root's state also catches partly checked volumes, so a selection made only of empty
    // folders still counts.
    any_checked |= store.CheckState(a, kRootIndex) != kUnchecked;
  }
  // Sizes beyond their volume are left out of the space needed: they are
  // written as far as their data goes, not as far as the entry claims.
  const SelectionTotals selected = CountCheckedForExport(store);
  total_files = selected.files;
  total_bytes = selected.bytes;
  // When nothing matched in any volume, the command exits 1 before any folder is made.
  if (!any_checked) {
    std::cerr << "trovium-cli: " << Say(txt::kNothingSelected) << "\n";
    return 1;
  }

  // Maps the check's code to its message; any code other than on-source or no-room is reported as
  // not a folder. The exit code is always 4.
  auto refused = [](const OutputCheckResult& check) {
    const Text& reason = check.code == OutputCheck::kOnSource ? txt::kOutputOnSource
                      : check.code == OutputCheck::kNoRoom ? txt::kOutputNoRoom
                                                           : txt::kOutputNotFolder;
    std::cerr << "trovium-cli: " << Say(reason) << "\n";
    return 4;
  };
  // Folders of --out still missing are made, once what exists of the path
  // has passed the checks: nothing is made on the source or without room.
  std::vector<std::string> missing;
  std::string existing = o.out;
  // Walks up --out until a path exists. Example: "out/a/b/" with only "out" present records
  // "out/a/b/" then "out/a" and stops at "out". A bare "new" falls to the empty string and is
  // checked as "."; "/x" falls to "/".
  while (!existing.empty() && existing != "/" && !platform::OutputExists(existing)) {
    missing.push_back(existing);
    while (existing.size() > 1 && existing.back() == '/') existing.pop_back();
    const size_t slash = existing.rfind('/');
    existing = slash == std::string::npos ? "" : slash == 0 ? "/" : existing.substr(0, slash);
  }
  if (!missing.empty()) {
    // The nearest existing ancestor is checked against the source and the space needed before
    // anything is created.
    const OutputCheckResult ancestor = CheckOutputFolder(existing.empty() ? "." : existing, o.source, total_bytes);
    if (!ancestor.ok()) return refused(ancestor);
    // Folders are created outermost first, reversing the walk, so each folder's parent already
    // exists. The first failure stops the command with exit 4 and its errno text.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
      const platform::OutputStatus made = platform::CreateOutputFolder(*it);
      if (!made.ok()) {
        std::cerr << "trovium-cli: " << Say(txt::kCannotCreateOut, TerminalSafe(*it), std::strerror(made.err_no))
                  << "\n";
        return 4;
      }
    }
  }
  // --out itself is checked once it exists, whether it was just made or was there already.
  const OutputCheckResult check = CheckOutputFolder(o.out, o.source, total_bytes);
  if (!check.ok()) return refused(check);

  auto job = std::make_shared<ExportJob>();
  ProgressLine line(platform::StderrIsTerminal());
  const std::optional<bool> fixed_answer = o.yes ? std::optional<bool>(true)
                                           : o.no ? std::optional<bool>(false)
                                                  : std::nullopt;
  // The prompt's abort only moves the job from running to stop; a job that is no longer running is
  // left as it is.
  RecoverPrompt prompt(fixed_answer, o.json, line, [control = &job->control] {
    int32_t running = kWorkerRunning;
    control->compare_exchange_strong(running, kWorkerStop);
  });
  job->store = &store;
  job->source.device_path = o.source;
  job->source.display_name = o.source;
  // Whole sectors of the source, counted from the offset on.
  job->source.sector_count = source_bytes / kSectorBytes;
  job->source.view_start = o.offset;
  job->out_dir = o.out;
  // Without a terminal nobody could answer: never overwrite on a guess, never wait.
  const std::string overwrite = !o.overwrite.empty() ? o.overwrite : platform::StdinIsTerminal() ? "ask" : "skip";
  job->overwrite = overwrite == "ask" ? OverwritePolicy::kAsk
                   : overwrite == "skip" ? OverwritePolicy::kSkip
                                         : OverwritePolicy::kOverwrite;
  job->read_error = o.on_read_error == "empty" ? ReadErrorPolicy::kEmpty
                    : o.on_read_error == "zeros" ? ReadErrorPolicy::kZeros
                                                 : ReadErrorPolicy::kKeep;
  job->save_dir = GetSoftCfg("SaveDir");
  job->prompt = &prompt;
  if (!o.report.empty()) {
    const platform::OutputStatus st =
        job->report.Open(o.report, false, o.source, static_cast<uint32_t>(std::min<uint64_t>(total_files, UINT32_MAX)));
    if (!st.ok()) {
      std::cerr << "trovium-cli: " << Say(txt::kCannotWriteReport, TerminalSafe(o.report), std::strerror(st.err_no))
                << "\n";
      return 4;
    }
  } else {
    job->report_beside = true;
  }
  // Files whose size runs past their volume are warned about before the copy starts.
  if (selected.unreliable) {
    std::cerr << Say(txt::kUnreliableSelected, selected.unreliable) << "\n";
  }
  std::cerr << Say(txt::kRecovering, total_files, total_bytes, TerminalSafe(o.out)) << "\n";
  LineView line_view(line);
  // Blocks until the export ends, or until LineView::Tick returns false after Ctrl-C.
  const bool completed = RunWithProgress(job, SaveAllToDirThread, line_view);
  if (!completed) {
    JoinExportWorkers();  // the worker ends at its next piece; nothing writes after we return
    std::cerr << "trovium-cli: " << Say(txt::kExportStopped) << "\n";
    return 130;
  }
  ShowExportSummary(*job, prompt);
  const ExportTotals& t = job->totals;
  if (o.json) PrintJsonSummary(*job, o.offset);
  else PrintTextSummary(*job);
  // Output failures take precedence over partial results: a full output gives 4 even when some
  // files also failed.
  if (t.out_of_space || t.root_failed) return 4;
  // Partly done: files that failed or were not reached, or written with unreadable sectors as zeros.
  return t.files_failed || t.files_not_attempted || t.files_zero_filled ? 3 : 0;
}

}  // namespace trovium::cli
