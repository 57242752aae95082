#include "ui/gui_test_support.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPixmap>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

static void InitUiResources() { Q_INIT_RESOURCE(ui); }

namespace trovium::uitest {

void ApplyProgramStyle() {
  InitUiResources();
  QFile sheet(QStringLiteral(":/trovium/style.qss"));
  if (sheet.open(QIODevice::ReadOnly)) qApp->setStyleSheet(QString::fromUtf8(sheet.readAll()));
}

void WhenModal(std::function<void(QWidget*)> act, int timeout_ms) {
  auto* timer = new QTimer;
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  timer->setInterval(20);
  QObject::connect(timer, &QTimer::timeout, [timer, clock, act = std::move(act), timeout_ms] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      timer->stop();
      timer->deleteLater();
      act(modal);
    } else if (clock->elapsed() > timeout_ms) {
      timer->stop();
      timer->deleteLater();
    }
  });
  timer->start();
}

void MaybeShot(QWidget* w, const QString& name) {
  const QString dir = qEnvironmentVariable("TROVIUM_SHOTS");
  if (dir.isEmpty() || !w) return;
  QDir().mkpath(dir);
  w->grab().save(dir + "/" + name + ".png");
}

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "trovium-ui-XXXXXX").string();
  if (::mkdtemp(pattern.data())) path_ = pattern;
}

TempFolder::~TempFolder() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string FixtureImage(const std::string& name) { return std::string(TROVIUM_TESTDATA_DIR) + "/fixtures/" + name; }

int RunProgram(const std::vector<std::string>& argv) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace trovium::uitest
