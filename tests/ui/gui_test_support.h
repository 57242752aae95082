#pragma once
// Shared by the desktop program's QtTests: modal windows handled by timers,
// screenshots on request, temporary folders, the fixture images.

#include <QByteArray>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <string>

namespace trovium::uitest {

// Calls `act` with the active modal widget as soon as one is up (polled
// every 20 ms, given up after timeout_ms). Returns at once; the call runs on
// the UI thread while someone is in exec().
void WhenModal(std::function<void(QWidget*)> act, int timeout_ms = 5000);

// Saves w->grab() as NAME.png into $TROVIUM_SHOTS when it is set (looking at
// the screens under Xvfb); otherwise nothing.
void MaybeShot(QWidget* w, const QString& name);

// A folder under the system's temporary folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// An unpacked fixture image in the build folder.
std::string FixtureImage(const std::string& name);

// The MD5 of a file's bytes in hexadecimal; empty when it cannot be read.
QByteArray Md5Of(const QString& path);

// The answer key of a fixture (kept beside its packed image): path -> MD5 of
// the files written into it; only those of `partition` when it is 0 or more.
std::map<QString, QByteArray> TruthMd5(const QString& fixture, int partition = -1);

// Runs a program (no shell); its exit code, -1 when it could not start.
int RunProgram(const std::vector<std::string>& argv);

}  // namespace trovium::uitest
