// How long the desktop program's UI thread keeps an event waiting while a
// deep scan and then an export run: a probe thread posts a stamped event to
// the UI thread every 10 ms and the delay until it runs is recorded. The
// workflow is the user's: the image opened in the main window, "下一步",
// every volume checked once the scan has ended, "导出" through the export
// dialog into OUT, the finished dialog closed.
//
//   gui_latency_bench IMAGE OUT      (QT_QPA_PLATFORM=offscreen)

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "latency_probe.h"
#include "app/app_core.h"
#include "core/report.h"
#include "store/file_record.h"
#include "ui/application.h"
#include "ui/export_dialog.h"
#include "ui/export_done_dialog.h"
#include "ui/main_window.h"
#include "ui/results_panel.h"

namespace {

using trovium::bench::Clock;
using trovium::bench::LatencyProbe;
using trovium::bench::Percentile;


void Print(const char* phase, const std::vector<double>& v, double seconds) {
  const double worst = v.empty() ? 0 : *std::max_element(v.begin(), v.end());
  std::printf("%-7s %8.1f s  %7zu samples  p50 %6.2f ms  p99 %6.2f ms  max %7.2f ms\n", phase, seconds, v.size(),
              Percentile(v, 50), Percentile(v, 99), worst);
  std::fflush(stdout);
}

// Runs the event loop until done() holds.
void WaitUntil(const std::function<bool()>& done) {
  while (!done()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: gui_latency_bench IMAGE OUT\n");
    return 2;
  }
  const std::string image = argv[1];
  const std::string out = argv[2];
  QApplication qt(argc, argv);
  trovium::app::StartupOptions options;
  options.single_instance = false;
  trovium::ui::CTroviumApp app(options);
  if (!app.InitInstance()) return 1;
  trovium::ui::CTroviumDlg* window = app.MainWindow();
  window->Start();
  window->show();
  if (!window->OpenImage(image)) {
    std::fprintf(stderr, "cannot open %s\n", image.c_str());
    return 1;
  }
  trovium::app::AppCore& core = app.core();
  LatencyProbe probe;
  probe.Start();

  // The scan, with its post-scan processing, until the results are final.
  Clock::time_point t0 = Clock::now();
  window->StartScan(false);
  WaitUntil([&] { return core.scan() && core.scan()->Done(); });
  WaitUntil([&] { return !window->results_panel()->ScanBarShown(); });
  const double scan_seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  const std::vector<double> scan_samples = probe.Take();

  // Every volume checked, then the export through its dialogs.
  trovium::FoundFileStore& store = core.store();
  for (uint32_t v = trovium::kFirstRealVolume; v < store.VolumeCount(); ++v)
    if (store.CheckState(v, 5) != trovium::kChecked) store.ToggleCheck(v, 5);
  QTimer answer;
  answer.setInterval(20);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* ask = qobject_cast<trovium::ui::CSaveParamDlg*>(modal)) {
      ask->FolderEdit()->setText(QString::fromStdString(out));
      ask->accept();
    } else if (auto* done = qobject_cast<trovium::ui::CSupportSoftDlg*>(modal)) {
      done->reject();
    } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      std::fprintf(stderr, "message: %s\n", box->text().toStdString().c_str());
      box->accept();
    }
  });
  answer.start();
  probe.Take();
  t0 = Clock::now();
  window->results_panel()->Export();
  const double export_seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  const std::vector<double> export_samples = probe.Take();
  answer.stop();
  probe.Stop();

  std::printf("event-loop latency of the UI thread (a probe every 10 ms), image %s\n", image.c_str());
  Print("scan", scan_samples, scan_seconds);
  Print("export", export_samples, export_seconds);
  window->close();
  app.ExitInstance();
  std::printf("live workers at the end: %d\n", trovium::LiveWorkerCount());
  return 0;
}
