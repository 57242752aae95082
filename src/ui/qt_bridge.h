#pragma once
// The engine's ways of reaching a window (Notifier) and of asking the user
// (UserPrompt), delivered onto the UI thread. Both are created on the UI
// thread; engine threads call them from anywhere.

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>

#include "core/notifier.h"
#include "core/user_prompt.h"

namespace trovium::ui {

class QtNotifier : public QObject, public Notifier {
  Q_OBJECT
 public:
  explicit QtNotifier(QObject* parent = nullptr);

  // From another thread: waits until the UI thread has emitted message().
  // On the UI thread: emits it at once.
  void Send(int message, uint64_t wparam, uint64_t lparam) override;
  // Queues the emission on the UI thread and returns.
  void Post(int message, uint64_t wparam, uint64_t lparam) override;

 Q_SIGNALS:
  // Always emitted on the UI thread.
  void message(int message, quint64 wparam, quint64 lparam);
};

// What a prompt asks: kInform has one button, kAsk yes/no, kAskYesNoCancel three.
enum class PromptKind { kInform, kAsk, kAskYesNoCancel };

class QtPrompt : public UserPrompt {
 public:
  // `parent`: the window message boxes belong to when no modal dialog is up
  // (the active modal dialog is preferred, so a box never hides behind one).
  // `default_title`: used when a text comes without a title.
  QtPrompt(QWidget* parent, QString default_title);
  ~QtPrompt() override;

  void Inform(const std::string& text, const std::string& title) override;
  bool Ask(const std::string& text, const std::string& title) override;
  PromptAnswer AskYesNoCancel(const std::string& text, const std::string& title) override;

  // Tests: with a hook set, no box is shown; the hook is called on the UI
  // thread with what would be shown and gives the answer (kInform ignores it).
  using Hook = std::function<PromptAnswer(PromptKind kind, const std::string& text, const std::string& title)>;
  static void SetHookForTesting(Hook hook);

 private:
  PromptAnswer Show(PromptKind kind, const std::string& text, const std::string& title);
  PromptAnswer ShowOnUiThread(PromptKind kind, const std::string& text, const std::string& title);

  QPointer<QWidget> parent_;
  QString default_title_;
  QObject* ui_context_;  // lives on the UI thread: the target of queued calls
};

}  // namespace trovium::ui
