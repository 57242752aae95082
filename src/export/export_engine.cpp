// The export of the checked records: volumes, export root, and the walk over
// each checked subtree, with an explicit stack and one path string.

#include "export/export_engine.h"

#include <cstdio>

#include "core/path_util.h"
#include "core/program_identity.h"
#include "core/report.h"
#include "core/report_codes.h"
#include "core/soft_config.h"
#include "export/export_paths.h"
#include "export/export_times.h"
#include "export/output_names.h"
#include "platform/output_file.h"
#include "store/check_state.h"

namespace trovium {

// The kind is stamped on every post, so each published report is export-copy progress.
void ExportProgress::Publish() {
  report.reportKind = kProgressExportCopy;
  PostProgress(report);
}

// Normalises each volume's check states into job.check_states, keyed by volume. Volumes whose root
// is checked or partly checked are returned. A volume with nothing checked has its entry erased,
// so StateOf falls back to the store for it. A volume with no visible root never gets an entry.
std::vector<uint32_t> ExportVolumes(ExportJob& job) {
  std::vector<uint32_t> out;
  const bool filter = job.store->FilterMode() == kFilterResults;
  const uint32_t count = job.store->VolumeCount();
  for (uint32_t a = kFoundVolumeIndex; a < count; ++a) {
    job.store->ReadVolume(a, [&](const VolumeRecord& v) {
      if (v.files.size() <= kRootIndex || !IsVisibleRecord(v, kRootIndex, filter)) return;
      std::vector<uint8_t>& states = job.check_states[a];
      const uint16_t s = NormaliseCheckStates(v, kRootIndex, filter, states);
      if (s == kChecked || s == kPartlyChecked) out.push_back(a);
      else job.check_states.erase(a);
    });
  }
  return out;
}

// Trailing slashes are trimmed, but a lone "/" is kept. If out_dir already ends in the cleaned
// save_dir component, it is used as it stands. Example: "/x/rec/" with save_dir "rec" resolves to
// "/x/rec", while "/x/out" with save_dir "rec" creates "rec" inside it. On failure root_failed is
// set and the root is empty, which makes OnlyAccounting true for the rest of the export.
std::string ResolveExportRoot(ExportJob& job) {
  std::string dir = job.out_dir;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  const std::string sub = job.save_dir.empty() ? std::string() : SafeNameComponent(job.save_dir);
  const size_t slash = dir.rfind('/');
  if (sub.empty() || (slash != std::string::npos && dir.substr(slash + 1) == sub)) {
    job.export_root = dir;
    return dir;
  }
  std::string root;
  ExportFailure reason = ExportFailure::kNone;
  if (!CreateExportFolder(job, dir, sub, root, &reason).ok()) {
    job.totals.root_failed = true;
    job.totals.failures.push_back({JoinPath(dir, sub), reason});
    root.clear();
  }
  job.export_root = root;
  return root;
}

namespace {

// Normalised states are preferred; an index outside them falls back to the state the store holds.
uint16_t StateOf(const ExportJob& job, uint32_t volume, uint32_t index) {
  auto it = job.check_states.find(volume);
  if (it != job.check_states.end() && index < it->second.size()) return it->second[index];
  return job.store->CheckState(volume, index);
}

// Per-file counters are reset here, and CopyFileRecord adds to current_copied as data is written.
void StartFile(ExportProgress& progress, const FileRecord& r) {
  auto& p = progress.report.exportCopy;
  SetProgressText(p.current_name, r.name, kExportNameChars);
  p.current_size = r.size;
  p.current_copied = 0;
}

void EndFile(ExportProgress& progress) {
  progress.report.exportCopy.files_done++;
  progress.Publish();
}

bool Stopping(const ExportJob& job) { return job.control.load() == kWorkerStop; }

// Nothing more is written once the output ran full or its folder could not
// be made; the walk goes on only to account for what was not attempted.
bool OnlyAccounting(const ExportJob& job) { return job.totals.out_of_space || job.totals.root_failed; }

// Records a report entry for a record that gets no output; folder entries carry size 0.
void ReportUnwritten(ExportJob& job, const std::string& source_path, const std::string& output_path,
                     const FileRecord& r, FileOutcome outcome, ExportFailure reason, bool folder = false) {
  ReportEntry entry;
  entry.source_path = source_path;
  entry.volume = job.volume_title;
  entry.output_path = output_path;
  entry.size = folder ? 0 : r.size;
  entry.outcome = outcome;
  entry.reason = reason;
  entry.folder = folder;
  job.report.Add(entry);
}

}  // namespace

// Walks the target's subtree depth-first on an explicit stack and writes files and folders under
// target.out_dir. It returns false when stopped, when the target is unusable or not taken, or when
// the target's own folder fails. A file that fails to copy does not change the result.
bool ExportRecord(ExportJob& job, const ExportTarget& target, ExportProgress& progress, bool checked_only) {
  if (Stopping(job)) return false;
  const bool filter = job.store->FilterMode() == kFilterResults;
  uint32_t slots = 0;
  bool usable = false;
  job.store->ReadVolume(target.volume, [&](const VolumeRecord& v) {
    slots = static_cast<uint32_t>(v.files.size());
    usable = IsVisibleRecord(v, target.record, filter);
  });
  if (!usable) return false;
  auto taken = [&](uint32_t i) {
    const uint16_t s = StateOf(job, target.volume, i);
    return !checked_only || s == kChecked || s == kPartlyChecked;
  };
  // With checked_only, only checked or partly-checked records are taken, and an unchecked subtree
  // is pruned at its top.
  if (!taken(target.record)) return false;

  struct Entry {
    uint32_t index;
    uint32_t depth;   // 0: the record itself, inside target.out_dir
    bool doomed;      // its folder could not be made: its files fail
  };
  // A target whose folder already failed starts doomed, so every file below it is reported as
  // failed.
  std::vector<Entry> stack{{target.record, 0, target.folder_failed}};
  // Path lengths of the output folder and of the source folder at each depth.
  std::vector<size_t> folder_len{target.out_dir.size()};
  std::vector<size_t> source_len{target.source_dir.size()};
  std::string path = target.out_dir;
  std::string source = target.source_dir;
  // Sized from the slot count read above; children at or beyond it are skipped below, so indexing
  // stays in range.
  std::vector<uint8_t> seen(slots, 0);
  seen[target.record] = 1;
  bool first_ok = !target.folder_failed;
  FolderTimes folder_times;  // folders take their times when their contents are done
  while (!stack.empty()) {
    if (Stopping(job)) return false;
    const Entry e = stack.back();
    stack.pop_back();
    folder_times.Reached(e.depth);
    const std::optional<FileRecord> r = job.store->Record(target.volume, e.index);
    if (!r) continue;
    const std::string name = SafeNameComponent(r->name);
    // This works because depth-first popping always returns to a depth whose prefix length is
    // stored.
    path.resize(folder_len[e.depth]);
    source.resize(source_len[e.depth]);
    // The report's source path uses the raw record names, while the output path uses the cleaned
    // name.
    if (!source.empty()) source += '/';
    source += r->name;
    if (!r->is_dir()) {
      const std::string file_path = JoinPath(path, name);
      if (e.doomed) {
        job.totals.files_attempted++;
        CountFailure(job, file_path, ExportFailure::kFolderFailed);
        ReportUnwritten(job, source, file_path, *r, FileOutcome::kFailed, ExportFailure::kFolderFailed);
      } else if (OnlyAccounting(job)) {
        job.totals.files_not_attempted++;
        ReportUnwritten(job, source, file_path, *r, FileOutcome::kNotAttempted, ExportFailure::kNone);
      } else {
        StartFile(progress, *r);
        job.totals.files_attempted++;
        // Its result is not checked here; CopyFileRecord counts and reports its own outcome.
        CopyFileRecord(job, file_path, progress, *r, target.volume, source);
        EndFile(progress);
      }
      continue;
    }
    // A folder inherits doom from its parent. Nothing is created while doomed or only accounting.
    bool doomed = e.doomed;
    if (!doomed && !OnlyAccounting(job)) {
      std::string made;
      ExportFailure reason = ExportFailure::kNone;
      // The folder made may differ from the name requested, so path takes whatever
      // CreateExportFolder returned.
      if (CreateExportFolder(job, path, name, made, &reason).ok()) {
        path = made;
        folder_times.Made(e.depth, made, *r);
      } else {
        // The children of this folder are pushed as doomed, and the failure list stays capped at
        // kMaxListedFailures.
        doomed = true;
        path = JoinPath(path, name);
        if (job.totals.failures.size() < kMaxListedFailures) job.totals.failures.push_back({path + "/", reason});
        ReportUnwritten(job, source, path, *r, FileOutcome::kFailed, reason, true);
        if (e.depth == 0) first_ok = false;
      }
    } else {
      // The path is extended only so that report entries below show where the output would have
      // gone.
      path = JoinPath(path, name);
    }
    if (folder_len.size() < e.depth + 2) {
      folder_len.resize(e.depth + 2);
      source_len.resize(e.depth + 2);
    }
    folder_len[e.depth + 1] = path.size();
    source_len[e.depth + 1] = source.size();
    // Children are pushed in reverse, so they are popped in their stored order.
    for (auto it = r->children.rbegin(); it != r->children.rend(); ++it) {
      const uint32_t c = *it;
      if (c == kRootIndex || c >= slots || seen[c] || !taken(c)) continue;
      bool child_usable = false;
      job.store->ReadVolume(target.volume, [&](const VolumeRecord& v) { child_usable = IsVisibleRecord(v, c, filter); });
      if (!child_usable) continue;
      seen[c] = 1;
      stack.push_back({c, e.depth + 1, doomed});
    }
  }
  return first_ok;
}

// It needs files_selected, so it runs only after counting. A report that cannot open marks the
// report incomplete without stopping the export.
void OpenReportBeside(ExportJob& job, const std::string& root) {
  if (!job.report_beside || job.report.is_open() || root.empty()) return;
  if (!job.report.Open(JoinPath(root, kReportFileName), true, job.source.device_path, job.totals.files_selected).ok())
    job.totals.report_incomplete = true;
}

// Steps run in order: normalise and count the selection, publish the totals, resolve the root,
// open the report, then export each volume's root children into a folder named by the volume
// title. Finally it finishes the report and posts the summary.
void SaveAllToDirThread(ExportJob& job) {
  WorkerScope scope("SaveAllToDirThread");
  SetReadErrorMode(2);
  ZeroReadCounters();
  ReportEvent(kReportExportStarted, "");
  ExportProgress progress;
  progress.report.reportKind = kProgressExportCopy;
  const bool filter = job.store->FilterMode() == kFilterResults;

  const std::vector<uint32_t> volumes = ExportVolumes(job);
  for (uint32_t a : volumes) {
    job.store->ReadVolume(a, [&](const VolumeRecord& v) {
      CountSelected(v, kRootIndex, filter, job.check_states[a], progress);
    });
  }
  job.totals.files_selected = progress.report.exportCopy.total_files;
  progress.Publish();

  const std::string root = ResolveExportRoot(job);
  OpenReportBeside(job, root);
  for (uint32_t a : volumes) {
    if (Stopping(job)) break;
    const std::string title = SafeNameComponent(job.store->Title(a));
    job.volume_title = job.store->Title(a);
    ExportTarget target{JoinPath(root, title), a, 0};
    if (!OnlyAccounting(job)) {
      // A volume folder that cannot be made fails the files below it, not the export.
      ExportFailure reason = ExportFailure::kNone;
      // On failure, folder_failed makes each first entry in ExportRecord doomed.
      if (!CreateExportFolder(job, root, title, target.out_dir, &reason).ok()) {
        target.out_dir = JoinPath(root, title);
        target.folder_failed = true;
        if (job.totals.failures.size() < kMaxListedFailures)
          job.totals.failures.push_back({target.out_dir + "/", reason});
      }
    }
    // The volume root itself is not exported; each of its children becomes a separate target.
    for (uint32_t c : job.store->Children(a, kRootIndex, false)) {
      if (Stopping(job)) break;
      target.record = c;
      ExportRecord(job, target, progress, true);
    }
  }

  job.report.Finish(job.totals, Stopping(job));
  if (!job.report.complete()) job.totals.report_incomplete = true;
  ReportEvent(kReportCopySummary, CopySummaryLine(progress));
  int32_t running = kWorkerRunning;
  // The switch is only from running to finished, so a stop already requested stays in control.
  job.control.compare_exchange_strong(running, kWorkerFinished);
}

}  // namespace trovium
