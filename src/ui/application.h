#pragma once
// The desktop program's application object: the start-up of the core with
// its messages (configuration, second instance), the style and icon, the
// splash, the main window, and the end in which every worker is stopped and
// joined before the store goes.

#include <QStringList>
#include <memory>
#include <string>

#include "app/app_core.h"
#include "platform/block_devices.h"

namespace trovium::ui {

class CTroviumDlg;
class QtPrompt;

class CTroviumApp {
 public:
  explicit CTroviumApp(app::StartupOptions options = {});
  ~CTroviumApp();
  CTroviumApp(const CTroviumApp&) = delete;
  CTroviumApp& operator=(const CTroviumApp&) = delete;

  // The style sheet and icon, then the core's start-up; on failure the
  // message is shown and false returned (the process ends with code 0).
  bool InitInstance();
  // The main window, made on first use (after InitInstance).
  CTroviumDlg* MainWindow(const platform::BlockDeviceRoots& roots = {});
  // The whole run: InitInstance, the splash when "Splash" is "1", the main
  // window with the image named on the command line (if any) added to the
  // device list, the event loop until it closes, ExitInstance.
  int Run(const QStringList& arguments);
  // Workers stopped and joined (events still served), then the window, the
  // prompt and the store released. Idempotent.
  void ExitInstance();

  app::AppCore& core() { return *core_; }

 private:
  app::StartupOptions options_;
  std::unique_ptr<app::AppCore> core_;
  std::unique_ptr<QtPrompt> prompt_;
  std::unique_ptr<CTroviumDlg> window_;
};

// The program's style sheet and icon on the running QApplication.
void ApplyProgramStyle();

// The image a command line names: its first argument after the program that
// is not an option; empty when there is none.
std::string ImageArgument(const QStringList& arguments);

}  // namespace trovium::ui
