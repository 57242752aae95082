#pragma once
// The modal progress dialog that sits in front of every worker: it watches
// the worker's control word (0 running, 2 stop requested, 3 finished), shows
// the progress records by kind and lets the user stop the worker.

#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <array>
#include <atomic>
#include <memory>

#include "app/progress_text.h"
#include "export/export_engine.h"
#include "io/progress.h"

namespace trovium::ui {

class CProgressDlg : public QDialog {
  Q_OBJECT
 public:
  // Where the records come from: the dialog's own timer empties the mailbox,
  // or someone hands them in through ShowReport (the export's watcher).
  enum class Feed { kMailbox, kHandedIn };

  // `control` must outlive the dialog. With `stoppable` false the worker
  // cannot be interrupted and "退出" is never offered.
  CProgressDlg(std::atomic<int>* control, Feed feed, QWidget* parent = nullptr, bool stoppable = true);

  // Lays the dialog out for the record's kind when it changed and fills the
  // lines. UI thread only.
  void ShowReport(const ProgressReport& report);

  // What the user sees, for tests and screenshots.
  QString TitleLine() const { return title_->text(); }
  QString Line(int i) const { return lines_[static_cast<size_t>(i)]->text(); }
  QProgressBar* Bar() const { return bar_; }
  QPushButton* ExitButton() const { return exit_; }

  // The export's watcher has ended: close now. UI thread only.
  void WorkerEnded();

 protected:
  void reject() override;

 private:
  void Tick();
  void Layout(uint32_t kind);
  void FitWidth();
  void PlaceControls();
  void ExitPressed();

  std::atomic<int>* control_;
  Feed feed_;
  bool stoppable_;
  QLabel* title_;
  std::array<QLabel*, 4> lines_{};
  QProgressBar* bar_;
  QPushButton* exit_;
  QPushButton* pause_;
  QTimer timer_;
  uint32_t shown_kind_ = 0;
  app::ProgressLines shown_;
  bool closing_ = false;
};

// Runs an export worker behind the progress dialog: the engine's
// RunWithProgress runs on a watcher thread whose view only hands each record
// to the dialog, while this thread runs the dialog; the UI thread never
// waits for the worker. True when the export ran to its end; false when it
// was stopped (the caller tells the user kExportStoppedText) or refused
// because an earlier worker still lives (`refused` set, when given).
bool RunExportWithDialog(QWidget* parent, std::shared_ptr<ExportJob> job, ExportWorker worker,
                         bool* refused = nullptr);

}  // namespace trovium::ui
