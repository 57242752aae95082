#pragma once
// The dialogs the workflow opens around long work, behind plain functions:
// the message channel from the engine threads, the export dialog, the export
// with its progress dialog, the finished dialog and the scan progress bar.
// The main window, the device panel and the results panel call only these,
// so the dialogs behind them can change without touching the workflow.

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/notifier.h"
#include "core/user_prompt.h"
#include "export/export_engine.h"

class QWidget;

namespace trovium::app {
class ScanSession;
}

namespace trovium::ui {

// Delivers the engine's window messages on the UI thread as a signal. Send
// from another thread waits until the UI thread handled it; from the UI
// thread it is handled at once. Post only queues.
class WindowNotifier : public QObject, public Notifier {
  Q_OBJECT
 public:
  explicit WindowNotifier(QObject* parent = nullptr);
  void Send(int message, uint64_t wparam, uint64_t lparam) override;
  void Post(int message, uint64_t wparam, uint64_t lparam) override;
 Q_SIGNALS:
  void message(int message, quint64 wparam, quint64 lparam);
};

struct ExportChoice {
  std::string folder;
  OverwritePolicy overwrite = OverwritePolicy::kOverwrite;
  ReadErrorPolicy read_error = ReadErrorPolicy::kKeep;
};
// The export dialog ("准备恢复文件"): a folder checked against the source and
// the bytes to write; nothing when cancelled.
std::optional<ExportChoice> AskExportChoice(QWidget* parent, const std::string& source_path, uint64_t total_bytes,
                                            const std::string& last_folder);

// Runs SaveAllToDirThread on the job behind the modal progress dialog; true
// when it ran to its end, false when "退出" stopped it (or it could not start).
bool RunExport(QWidget* parent, std::shared_ptr<ExportJob> job);

// "恢复成功" with the summary and "前往导出文件夹".
void ShowExportDone(QWidget* parent, const std::string& summary, const std::string& export_root);

// The scan progress bar that sits under the results while a scan runs;
// `session` gives the running scan (for saving it so far).
QWidget* MakeScanBar(QWidget* parent, std::function<app::ScanSession*()> session);
void ResetScanBar(QWidget* bar);
// Stops the bar's display and clock around an export; true when this call
// froze it (and so must release it).
bool FreezeScanBar(QWidget* bar);
void ReleaseScanBar(QWidget* bar);

}  // namespace trovium::ui

namespace trovium::ui {

// The questions and messages of engine code, asked on the UI thread: from a
// worker the call waits until the user answered there.
class WindowPrompt : public QObject, public UserPrompt {
  Q_OBJECT
 public:
  explicit WindowPrompt(QObject* parent = nullptr);
  void Inform(const std::string& text, const std::string& title) override;
  bool Ask(const std::string& text, const std::string& title) override;
  PromptAnswer AskYesNoCancel(const std::string& text, const std::string& title) override;

 private:
  // Runs f on the UI thread and waits for it.
  void OnUiThread(const std::function<void()>& f);
};

}  // namespace trovium::ui
