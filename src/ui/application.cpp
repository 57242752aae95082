/*
 * Runs the desktop program from start to finish. InitInstance prepares locale, random seed, style
 * and picture codec, then starts the core, reporting a configuration failure or a second instance
 * on stderr and in a message box. Run adds the optional splash, the main window, the command-line
 * image and the Qt event loop. ExitInstance releases everything in a fixed order so nothing
 * outlives the core it was made from.
 */
#include "ui/application.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QIcon>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "core/soft_config.h"
#include "core/user_prompt.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/qt_bridge.h"
#include "ui/qt_picture_codec.h"
#include "ui/splash.h"

// The resources live in the static ui library: they are registered by hand.
static void InitUiResources() { Q_INIT_RESOURCE(ui); }

namespace trovium::ui {

void ApplyProgramStyle() {
  // Registers the embedded resources first; the ":/trovium" paths below resolve only after that.
  InitUiResources();
  QFile style(QStringLiteral(":/trovium/style.qss"));
  // A style sheet that cannot be opened is skipped, and Qt's default look stays.
  if (style.open(QIODevice::ReadOnly)) qApp->setStyleSheet(QString::fromUtf8(style.readAll()));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/trovium/trovium.svg")));
}

std::string ImageArgument(const QStringList& arguments) {
  // Index 0 is the program itself. For example {"trovium", "-v", "disk.img"} yields "disk.img".
  for (qsizetype i = 1; i < arguments.size(); ++i)
    if (!arguments[i].startsWith(QLatin1Char('-'))) return arguments[i].toStdString();
  return {};
}

CTroviumApp::CTroviumApp(app::StartupOptions options)
    : options_(std::move(options)), core_(std::make_unique<app::AppCore>()) {}

CTroviumApp::~CTroviumApp() { ExitInstance(); }

bool CTroviumApp::InitInstance() {
  std::setlocale(LC_ALL, "");
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  ApplyProgramStyle();

  // Thumbnails are decoded and encoded by Qt; installed before any worker runs.
  static const QtPictureCodec picture_codec;
  // The codec is a function-local static, so the pointer handed over stays valid for the rest of
  // the process.
  SetPictureCodec(&picture_codec);

  switch (core_->StartUp(options_)) {
    case app::StartupStatus::kOk:
      break;
    case app::StartupStatus::kConfigFailed:
      std::fprintf(stderr, "%s\n", app::kConfigFailedText);
      ShowMessage(nullptr, app::kConfigFailedText);
      return false;
    case app::StartupStatus::kAlreadyRunning: {
      // Also on the terminal, for a start from a shell.
      const std::string text = core_->AlreadyRunningText();
      std::fprintf(stderr, "%s\n", text.c_str());
      ShowMessage(nullptr, text);
      return false;
    }
  }
  // The prompt is made and registered only after a successful start-up, so the failure messages
  // above go through ShowMessage alone.
  prompt_ = std::make_unique<QtPrompt>(nullptr, QString::fromStdString(core_->ProductName()));
  SetUserPrompt(prompt_.get());
  return true;
}

CTroviumDlg* CTroviumApp::MainWindow(const platform::BlockDeviceRoots& roots) {
  if (!window_) window_ = std::make_unique<CTroviumDlg>(*core_, roots);
  return window_.get();
}

int CTroviumApp::Run(const QStringList& arguments) {
  if (!InitInstance()) return 0;
  if (GetSoftCfg("Splash") == "1") {
    // The main window opens when the splash has ended.
    CSplashWnd splash(QString::fromStdString(core_->ProductName()));
    QEventLoop wait;
    QObject::connect(&splash, &CSplashWnd::finished, &wait, &QEventLoop::quit);
    splash.Start();
    wait.exec();
  }
  CTroviumDlg* window = MainWindow();
  window->Start();
  const std::string image = ImageArgument(arguments);
  if (!image.empty()) window->OpenImage(image);
  QApplication::exec();
  ExitInstance();
  return 0;
}

void CTroviumApp::ExitInstance() {
  // core_ is null after a first call, so later calls, including the destructor's, return at once.
  if (!core_) return;
  // While workers are stopped and joined, the callback serves pending Qt events for at most 20 ms
  // per call.
  core_->Shutdown([]() { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); });
  // The window was made from *core_, so it is released before the core.
  window_.reset();
  // The global prompt is cleared only while it is still this one, so no freed pointer stays
  // registered.
  if (prompt_ && &GetUserPrompt() == prompt_.get()) SetUserPrompt(nullptr);
  prompt_.reset();
  core_.reset();
}

}  // namespace trovium::ui
