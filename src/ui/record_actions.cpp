/*
 * Runs the open and export actions for one record. Each action builds a RecordRequest with a
 * QtPrompt, which maps the shown record to its real volume and record. The scan rule is then
 * checked on the UI thread, and a modal dialog is shown while the copy runs elsewhere. Around the
 * copy the scan display is paused through ScanDisplayHold and resumed only if the pause took
 * effect. OpenRecord feeds CProgressDlg from its own watcher thread through RelayView.
 * ExportRecord hands its job and SaveCurrFileThread to RunExportWithDialog.
 */
#include "ui/record_actions.h"

#include <atomic>
#include <memory>
#include <thread>

#include "app/app_core.h"
#include "content/preview_block.h"
#include "core/report.h"
#include "core/report_codes.h"
#include "io/sector_source.h"
#include "scan/job_state.h"
#include "store/class_views.h"
#include "store/store.h"
#include "ui/export_dialog.h"
#include "ui/export_done_dialog.h"
#include "ui/message_box.h"
#include "ui/progress_dialog.h"
#include "ui/qt_bridge.h"

namespace trovium::ui {
namespace {

// Hands each record to the dialog on the UI thread; "退出" in the dialog
// writes its own control word, which asks the worker to stop.
class RelayView : public ProgressView {
 public:
  RelayView(CProgressDlg* dialog, const std::atomic<int>* control) : dialog_(dialog), control_(control) {}
  bool Tick(const ProgressReport* report) override {
    if (report) {
      // The queued lambda runs later on the UI thread, so it carries its own copy of the report
      // rather than the pointer.
      const ProgressReport copy = *report;
      CProgressDlg* dialog = dialog_;
      QMetaObject::invokeMethod(dialog, [dialog, copy] { dialog->ShowReport(copy); }, Qt::QueuedConnection);
    }
    // A false result asks the worker to stop; this happens once the dialog has written kWorkerStop
    // into the shared control word.
    return control_->load() != kWorkerStop;
  }

 private:
  CProgressDlg* dialog_;
  const std::atomic<int>* control_;
};

}  // namespace

std::string RecordHeaderText(const FoundFileStore& store, uint32_t volume, uint32_t record) {
  // The shown pair is first replaced by what RealRecordOf returns, and only that record is read.
  std::tie(volume, record) = store.RealRecordOf(volume, record);
  const std::optional<FileRecord> r = store.Record(volume, record);
  return r ? PreviewHeaderText(r->name, r->size, r->ctime, r->mtime) : std::string();
}

RecordRequest MakeRecordRequest(app::AppCore& core, uint32_t volume, uint32_t record, UserPrompt* prompt) {
  // Source, recovery mode and last scan state are read at the time of the call, so a request
  // reflects the selection current when it was made.
  const VolumeRecord source = GetCurrentSource();
  RecordRequest r;
  r.store = &core.store();
  r.source = app::SourceLocationOf(source);
  r.source_removable = source.removable != 0;
  // The request holds the real pair, so callers use request.volume and request.record rather than
  // their own arguments.
  std::tie(r.volume, r.record) = core.store().RealRecordOf(volume, record);
  r.last_scan_state = core.LastScanState();
  r.recovery_mode = GetRecoveryMode();
  r.source_fs_kind = source.fs_kind;
  r.prompt = prompt;
  return r;
}

bool OpenRecord(QWidget* parent, app::AppCore& core, uint32_t volume, uint32_t record, const FileOpener& opener,
                const ScanDisplayHold& hold) {
  QtPrompt prompt(parent, QString::fromStdString(ProgramTitle()));
  RecordRequest request = MakeRecordRequest(core, volume, record, &prompt);
  const std::optional<FileRecord> r = UsableRecord(core.store(), request.volume, request.record);
  // A directory returns false before any prompt, so no failure message is shown. A record that is
  // not usable is not stopped here and goes on to the rule and the open attempt.
  if (r && r->is_dir()) return false;
  // The scan rule is asked here, so that its message is not hidden behind
  // the progress dialog; the worker side then need not ask again.
  bool ok = MustScanEndRule(kOpenVerb, request.last_scan_state, request.recovery_mode, request.source_fs_kind, prompt);
  request.last_scan_state = nullptr;
  if (ok) {
    // An empty pause function counts as not paused, so resume is not called later.
    const bool paused = hold.pause && hold.pause();
    // control, dialog, opened and request live on this frame and are shared by reference with the
    // watcher thread.
    std::atomic<int> control{kWorkerRunning};
    CProgressDlg dialog(&control, CProgressDlg::Feed::kHandedIn, parent);
    std::atomic<bool> opened{false};
    // The dialog outlives the watcher: it is joined below, and its last call
    // is what closes the dialog.
    std::thread watcher([&] {
      RelayView view(&dialog, &control);
      opened = QuickOpen(request, view, opener);
      // Queued, so WorkerEnded runs on the UI thread inside dialog.exec().
      QMetaObject::invokeMethod(&dialog, [&dialog] { dialog.WorkerEnded(); }, Qt::QueuedConnection);
    });
    dialog.exec();
    // Joined before the frame ends, because the thread refers to locals of this frame.
    watcher.join();
    if (paused && hold.resume) hold.resume();
    ok = opened.load();
  }
  // A refused scan rule and a failed open both end in this one message.
  if (!ok) prompt.Inform(kOpenFailedText, "");
  return ok;
}

bool ExportRecord(QWidget* parent, app::AppCore& core, uint32_t volume, uint32_t record,
                  const ScanDisplayHold& hold) {
  QtPrompt prompt(parent, QString::fromStdString(ProgramTitle()));
  const RecordRequest request = MakeRecordRequest(core, volume, record, &prompt);
  // Unlike OpenRecord, the rule comes before the usability check, so its prompt is shown even for
  // an unusable record.
  if (!MustScanEndRule(kExportVerb, request.last_scan_state, request.recovery_mode, request.source_fs_kind, prompt))
    return false;
  if (!UsableRecord(core.store(), request.volume, request.record)) return false;
  // A stopped worker still finishing its piece: never two writers at once.
  if (ExportWorkerBusy()) {
    prompt.Inform(kExportStoppedText, "");
    return false;
  }
  const RecordCount count = CountRecord(core.store(), request.volume, request.record);
  CSaveParamDlg ask(request.source.device_path, count.bytes, QString::fromStdString(core.LastOutputFolder()), parent);
  // Cancelling the export dialog returns false with no message.
  if (ask.exec() != QDialog::Accepted) return false;

  ReportEvent(kReportQuickCopy, "Quick save file");
  SetReadErrorMode(2);
  ZeroReadCounters();
  // The display is paused only after the dialog was accepted, so a cancel leaves it running.
  const bool paused = hold.pause && hold.pause();
  std::shared_ptr<ExportJob> job = core.MakeExportJob(ask.Folder(), ask.Overwrite(), ask.ReadError());
  job->volume = request.volume;
  job->record = request.record;
  // A false result shows the stopped message and skips the summary.
  const bool completed = RunExportWithDialog(parent, job, SaveCurrFileThread);
  if (paused && hold.resume) hold.resume();
  if (!completed) {
    prompt.Inform(kExportStoppedText, "");
    return false;
  }
  // The summary is built from the job's totals and also gets the folder the export was written to.
  CSupportSoftDlg done(QString::fromStdString(ExportSummaryText(job->totals)), job->export_root, parent);
  done.exec();
  return true;
}

}  // namespace trovium::ui
