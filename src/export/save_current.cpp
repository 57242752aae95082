/*
 * Exports the selected record from the found-file store: a real file or folder, or a
 * classification-view folder whose files go into folders named as the view names them.
 * ExportCurrent applies the scan rule, resolves the record, checks that it is usable and that no
 * worker runs, asks the dialog, then runs SaveCurrFileThread under the progress runner and shows
 * the summary. The worker counts the selection, resolves the output root, opens the report beside
 * it, exports, and closes the report noting whether it was stopped.
 */
#include "export/save_current.h"

#include <cstdio>
#include <map>
#include <memory>
#include <tuple>

#include "core/path_util.h"
#include "core/program_identity.h"
#include "core/report.h"
#include "core/report_codes.h"
#include "core/soft_config.h"
#include "export/export_paths.h"
#include "export/output_names.h"
#include "store/check_state.h"

namespace trovium {

namespace {

// A category or date folder of a classification view (not a file node).
bool IsViewFolder(const FoundFileStore& store, uint32_t volume, uint32_t record) {
  // A view folder is recognised by kViewAddressBit in the volume of its real record.
  return (store.RealRecordOf(volume, record).first & kViewAddressBit) != 0;
}

// The files of a view folder, in folders named as the view names them.
void ExportViewFolder(ExportJob& job, const std::string& root, ExportProgress& progress) {
  struct Made {
    std::string path;
    bool failed = false;
  };
  // Keys join the view's folder names with "/", so "/2020/Photos" is created once and shared by
  // every file below it.
  std::map<std::string, Made> made;  // the view's folder path -> the folder written
  for (const FoundFileStore::ViewFile& f : job.store->ViewFilesBelow(job.volume, job.record)) {
    // A stop request is seen only between files.
    if (job.control.load() == kWorkerStop) return;
    Made at{root, false};
    std::string key;
    for (const std::string& name : f.folders) {
      key += '/';
      key += name;
      auto it = made.find(key);
      if (it == made.end()) {
        Made next;
        const std::string safe = SafeNameComponent(name);
        // Once a folder has failed, its subfolders are not attempted; they carry the joined path
        // and the failed flag, which ExportRecord receives with the file.
        if (at.failed || !CreateExportFolder(job, at.path, safe, next.path).ok()) {
          next.path = JoinPath(at.path, safe);
          next.failed = true;
        }
        it = made.emplace(key, next).first;
      }
      at = it->second;
    }
    ExportRecord(job, ExportTarget{at.path, f.volume, f.record, at.failed, std::string()}, progress, false);
  }
}

}  // namespace

RecordCount CountRecord(const FoundFileStore& store, uint32_t volume, uint32_t record) {
  FileTotals t;
  if (IsViewFolder(store, volume, record)) {
    // A view folder's count is the sum over its files, each counted at its own record.
    for (const FoundFileStore::ViewFile& f : store.ViewFilesBelow(volume, record)) {
      const FileTotals one = store.Totals(f.volume, f.record, false);
      t.files += one.files;
      t.bytes += one.bytes;
    }
  } else {
    std::tie(volume, record) = store.RealRecordOf(volume, record);
    t = store.Totals(volume, record, false);
  }
  RecordCount c;
  // File counts above UINT32_MAX are clamped to fit the 32-bit field; bytes stay 64-bit.
  c.files = t.files > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(t.files);
  c.bytes = t.bytes;
  return c;
}

std::optional<FileRecord> UsableRecord(const FoundFileStore& store, uint32_t volume, uint32_t record) {
  std::tie(volume, record) = store.RealRecordOf(volume, record);
  const bool filter = store.FilterMode() == kFilterResults;
  std::optional<FileRecord> out;
  store.ReadVolume(volume, [&](const VolumeRecord& v) {
    // Only a record visible under the store's current filter mode is returned; a hidden or unknown
    // record gives nullopt.
    if (IsVisibleRecord(v, record, filter)) out = v.files[record];
  });
  return out;
}

void SaveCurrFileThread(ExportJob& job) {
  WorkerScope scope(kSaveCurrThreadName);
  ExportProgress progress;
  progress.report.reportKind = kProgressExportCopy;
  const RecordCount count = CountRecord(*job.store, job.volume, job.record);
  progress.report.exportCopy.total_files = count.files;
  progress.report.exportCopy.total_bytes = count.bytes;
  // Totals are published before any copying, so the view shows the full size from the start.
  progress.Publish();

  job.totals.files_selected = count.files;
  const std::string root = ResolveExportRoot(job);
  OpenReportBeside(job, root);
  if (root.empty()) {
    // Nothing could be written, which the summary says.
    job.totals.files_not_attempted += count.files;
  } else {
    job.out_dir = root;
    if (IsViewFolder(*job.store, job.volume, job.record))
      ExportViewFolder(job, root, progress);
    else
      ExportRecord(job, ExportTarget{root, job.volume, job.record}, progress, false);
  }
  // The report is told whether the run was stopped; a report that could not be finished sets
  // report_incomplete so the summary says so.
  job.report.Finish(job.totals, job.control.load() == kWorkerStop);
  if (!job.report.complete()) job.totals.report_incomplete = true;
  ReportEvent(kReportCopySummary, CopySummaryLine(progress));
  int32_t running = kWorkerRunning;
  // Finished is set only from running, so a stop that arrived keeps its state and RunWithProgress
  // reports the run as not completed.
  job.control.compare_exchange_strong(running, kWorkerFinished);
}

bool ExportCurrent(const RecordRequest& asked, const ExportDialog& dialog, ProgressView& view,
                   ExportTotals* totals) {
  RecordRequest request = asked;
  UserPrompt& prompt = request.prompt ? *request.prompt : GetUserPrompt();
  if (!request.store) return false;
  if (!MustScanEndRule(kExportVerb, request.last_scan_state, request.recovery_mode, request.source_fs_kind, prompt))
    return false;
  // A file node of a view stands for its real record; a view folder is
  // exported with the files below it.
  std::tie(request.volume, request.record) = request.store->RealRecordOf(request.volume, request.record);
  // A record is accepted when it is usable itself, or when it is a view folder that still has at
  // least one file below it.
  if (!UsableRecord(*request.store, request.volume, request.record) &&
      !(IsViewFolder(*request.store, request.volume, request.record) &&
        CountRecord(*request.store, request.volume, request.record).files > 0))
    return false;
  // A worker of an earlier export, save or open still runs (it was stopped
  // and is finishing its piece): never two writers at once.
  if (ExportWorkerBusy()) {
    prompt.Inform(kExportStoppedText, "");
    return false;
  }
  const RecordCount count = CountRecord(*request.store, request.volume, request.record);
  ExportChoice choice;
  if (!dialog || !dialog(count.files, count.bytes, choice)) return false;

  ReportEvent(kReportQuickCopy, "Quick save file");
  SetReadErrorMode(2);
  // Read counters are zeroed before the run, so the summary's read error count covers this export
  // only.
  ZeroReadCounters();
  const bool paused = request.pause_scan_display && request.pause_scan_display();

  auto job = std::make_shared<ExportJob>();
  job->store = request.store;
  job->source = request.source;
  job->source_removable = request.source_removable;
  job->out_dir = choice.out_dir;
  job->volume = request.volume;
  job->record = request.record;
  job->overwrite = choice.overwrite;
  job->read_error = choice.read_error;
  job->save_dir = choice.save_dir;
  job->prompt = &prompt;
  const bool completed = RunWithProgress(job, SaveCurrFileThread, view);

  // The scan display is resumed only if pausing it succeeded.
  if (paused && request.resume_scan_display) request.resume_scan_display();
  if (completed) {
    // Totals are copied out only for a completed run; a stopped run shows only the stopped text.
    if (totals) *totals = job->totals;
    ShowExportSummary(*job, prompt);
  } else {
    prompt.Inform(kExportStoppedText, "");
  }
  return completed;
}

}  // namespace trovium
