/*
 * Carries engine calls onto the UI thread. QtNotifier turns Send and Post into emissions of its
 * message signal on the thread that owns it. QtPrompt routes Inform, Ask and AskYesNoCancel
 * through one Show call, which runs ShowOnUiThread on the thread that built the prompt and blocks
 * a worker caller until the answer is back. A process-wide test hook, guarded by its own mutex,
 * can stand in for the message box. Without a hook, a QMessageBox with fixed buttons is run
 * modally and the clicked button is mapped onto a PromptAnswer.
 */
#include "ui/qt_bridge.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <mutex>

namespace trovium::ui {
namespace {

// Compares with the object's thread affinity, which for ui_context_ is the thread that constructed
// the QtPrompt.
bool OnThreadOf(const QObject* object) { return QThread::currentThread() == object->thread(); }

// Function-local statics: built on first use and shared by every QtPrompt in the process.
std::mutex& HookLock() {
  static std::mutex lock;
  return lock;
}
QtPrompt::Hook& TestHook() {
  static QtPrompt::Hook hook;
  return hook;
}

}  // namespace

QtNotifier::QtNotifier(QObject* parent) : QObject(parent) {}

void QtNotifier::Send(int msg, uint64_t wparam, uint64_t lparam) {
  // On its own thread a direct emit already runs the connected slots before returning, and a
  // blocking queued call to the own thread would never return.
  if (OnThreadOf(this)) {
    Q_EMIT message(msg, wparam, lparam);
    return;
  }
  // The lambda captures copies of the arguments, and the blocking connection makes Send return
  // only after the emission ran on the UI thread.
  QMetaObject::invokeMethod(
      this, [this, msg, wparam, lparam] { Q_EMIT message(msg, wparam, lparam); }, Qt::BlockingQueuedConnection);
}

// Always queued, even when called on the UI thread, so connected slots run on a later event-loop
// pass and never inside Post.
void QtNotifier::Post(int msg, uint64_t wparam, uint64_t lparam) {
  QMetaObject::invokeMethod(
      this, [this, msg, wparam, lparam] { Q_EMIT message(msg, wparam, lparam); }, Qt::QueuedConnection);
}

// ui_context_ is a parentless QObject made here, so it belongs to the constructing thread, and
// queued lambdas aimed at it run there.
QtPrompt::QtPrompt(QWidget* parent, QString default_title)
    : parent_(parent), default_title_(std::move(default_title)), ui_context_(new QObject) {}

// ui_context_ has no parent, so nothing else deletes it.
QtPrompt::~QtPrompt() { delete ui_context_; }

void QtPrompt::SetHookForTesting(Hook hook) {
  std::lock_guard<std::mutex> hold(HookLock());
  TestHook() = std::move(hook);
}

void QtPrompt::Inform(const std::string& text, const std::string& title) { Show(PromptKind::kInform, text, title); }

bool QtPrompt::Ask(const std::string& text, const std::string& title) {
  // Only kYes gives true; kNo, or a kCancel coming from a test hook, gives false.
  return Show(PromptKind::kAsk, text, title) == PromptAnswer::kYes;
}

PromptAnswer QtPrompt::AskYesNoCancel(const std::string& text, const std::string& title) {
  return Show(PromptKind::kAskYesNoCancel, text, title);
}

PromptAnswer QtPrompt::Show(PromptKind kind, const std::string& text, const std::string& title) {
  if (OnThreadOf(ui_context_)) return ShowOnUiThread(kind, text, title);
  // Widgets only ever live on the UI thread: a worker waits there for the answer.
  PromptAnswer answer = PromptAnswer::kCancel;
  QMetaObject::invokeMethod(
      ui_context_, [&] { answer = ShowOnUiThread(kind, text, title); }, Qt::BlockingQueuedConnection);
  return answer;
}

PromptAnswer QtPrompt::ShowOnUiThread(PromptKind kind, const std::string& text, const std::string& title) {
  {
    Hook hook;
    {
      std::lock_guard<std::mutex> hold(HookLock());
      // The hook is copied under the lock and called after it is released, so a hook that calls
      // SetHookForTesting does not block on the lock.
      hook = TestHook();
    }
    if (hook) return hook(kind, text, title);
  }
  // The active modal dialog owns the box if there is one; otherwise the parent, which QPointer
  // reports as null once that window is destroyed.
  QWidget* owner = QApplication::activeModalWidget();
  if (!owner) owner = parent_.data();
  QMessageBox box(owner);
  // An empty title falls back to the title given at construction.
  box.setWindowTitle(title.empty() ? default_title_ : QString::fromStdString(title));
  box.setText(QString::fromStdString(text));
  QPushButton* yes = nullptr;
  QPushButton* no = nullptr;
  QPushButton* cancel = nullptr;
  switch (kind) {
    case PromptKind::kInform:
      box.setIcon(QMessageBox::Information);
      box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
      break;
    case PromptKind::kAsk:
      box.setIcon(QMessageBox::Question);
      yes = box.addButton(QStringLiteral("是"), QMessageBox::YesRole);
      no = box.addButton(QStringLiteral("否"), QMessageBox::NoRole);
      // Enter picks yes and Escape picks no.
      box.setDefaultButton(yes);
      box.setEscapeButton(no);
      break;
    case PromptKind::kAskYesNoCancel:
      box.setIcon(QMessageBox::Question);
      yes = box.addButton(QStringLiteral("是"), QMessageBox::YesRole);
      no = box.addButton(QStringLiteral("否"), QMessageBox::NoRole);
      cancel = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
      box.setDefaultButton(yes);
      // Escape maps to cancel here, not to no.
      box.setEscapeButton(cancel);
      break;
  }
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  // yes and no stay null for kInform, and the null checks keep a null clickedButton from matching
  // them.
  if (yes && clicked == yes) return PromptAnswer::kYes;
  if (no && clicked == no) return PromptAnswer::kNo;
  // kInform has a single answer, however the box was closed.
  if (kind == PromptKind::kInform) return PromptAnswer::kYes;
  // A box closed by its title bar says no to a yes/no question.
  return kind == PromptKind::kAsk ? PromptAnswer::kNo : PromptAnswer::kCancel;
}

}  // namespace trovium::ui
