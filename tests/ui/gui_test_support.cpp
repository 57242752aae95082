/*
 * Implements the UI test helpers. A self-deleting polling timer hands the next modal widget to a
 * callback. Screenshots are taken only when an environment folder is set. A temporary folder
 * removes itself with its contents, programs run synchronously without a shell, and file hashes
 * are read alongside a fixture's JSON answer key for comparison.
 */
#include "ui/gui_test_support.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QProcess>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace trovium::uitest {

void WhenModal(std::function<void(QWidget*)> act, int timeout_ms) {
  // The timer is heap-allocated and outlives this call: the lambda stops it and schedules its
  // deletion on the last tick. The start time is shared so every copy of the lambda sees one
  // clock.
  auto* poll = new QTimer;
  auto started = std::make_shared<QElapsedTimer>();
  started->start();
  QObject::connect(poll, &QTimer::timeout, [poll, started, act = std::move(act), timeout_ms]() {
    QWidget* modal = QApplication::activeModalWidget();
    // Keeps polling while nothing is up and time remains; after timeout_ms the timer is torn down
    // without calling act.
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
  // mkdtemp fills the XXXXXX in place. If it fails, path_ stays empty, so the destructor removes
  // nothing and File() returns "/name".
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
  // argv[0] is the program itself, so arguments start at index 1.
  for (size_t i = 1; i < argv.size(); ++i) args << QString::fromStdString(argv[i]);
  QProcess p;
  p.start(QString::fromStdString(argv[0]), args);
  // waitForFinished(-1) waits without a time limit. A failed start, a crash or any abnormal exit
  // all come back as -1.
  if (!p.waitForStarted() || !p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit) return -1;
  return p.exitCode();
}

QByteArray Md5Of(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  QCryptographicHash h(QCryptographicHash::Md5);
  h.addData(&f);
  return h.result().toHex();
}

std::map<QString, QByteArray> TruthMd5(const QString& fixture, int partition) {
  std::map<QString, QByteArray> out;
  QFile f(QStringLiteral(TROVIUM_SOURCE_TESTDATA_DIR "/fixtures/%1.truth.json").arg(fixture));
  if (!f.open(QIODevice::ReadOnly)) return out;
  const QJsonArray files = QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("files")).toArray();
  for (const QJsonValue& v : files) {
    const QJsonObject o = v.toObject();
    // With partition below 0, every entry is kept. An entry lacking a "partition" key reads as 0
    // through toInt.
    if (partition >= 0 && o.value(QStringLiteral("partition")).toInt() != partition) continue;
    // Directory entries and entries whose md5 is not a string are skipped; a path listed twice
    // keeps its last md5.
    if (!o.value(QStringLiteral("dir")).toBool() && o.value(QStringLiteral("md5")).isString())
      out[o.value(QStringLiteral("path")).toString()] = o.value(QStringLiteral("md5")).toString().toLatin1();
  }
  return out;
}

}  // namespace trovium::uitest
