#include "ui/gui_test_support.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QProcess>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace trovium::uitest {

void WhenModal(std::function<void(QWidget*)> act, int timeout_ms) {
  auto* poll = new QTimer;
  auto started = std::make_shared<QElapsedTimer>();
  started->start();
  QObject::connect(poll, &QTimer::timeout, [poll, started, act = std::move(act), timeout_ms]() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr && started->elapsed() < timeout_ms) return;
    poll->stop();
    poll->deleteLater();
    if (modal != nullptr) act(modal);
  });
  poll->start(20);
}

void MaybeShot(QWidget* w, const QString& name) {
  const QString folder = qEnvironmentVariable("TROVIUM_SHOTS");
  if (folder.isEmpty() || w == nullptr) return;
  QDir().mkpath(folder);
  w->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "trovium-ui-XXXXXX").string();
  if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::string FixtureImage(const std::string& name) { return std::string(TROVIUM_TESTDATA_DIR) + "/fixtures/" + name; }

int RunProgram(const std::vector<std::string>& argv) {
  if (argv.empty()) return -1;
  QStringList args;
  for (size_t i = 1; i < argv.size(); ++i) args << QString::fromStdString(argv[i]);
  QProcess p;
  p.start(QString::fromStdString(argv[0]), args);
  if (!p.waitForStarted() || !p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit) return -1;
  return p.exitCode();
}

}  // namespace trovium::uitest
