// How responsive the results browser stays on a store of 1 000 000 records:
// a probe thread posts a stamped event to the UI thread every 10 ms and the
// delay until it runs is recorded, per phase. The real panel, offscreen:
// the list of a directory of a million files opened, scrolled through,
// sorted by each column; the same files spread over 1 000 folders, each
// folder opened; then the thumbnail list scrolled through 1 000 pictures.
//
//   browser_latency_bench      (QT_QPA_PLATFORM=offscreen; a 32 MiB image
//                              file is written to $TMPDIR for the thumbnails)

#include <QApplication>
#include <QBuffer>
#include <QHeaderView>
#include <QTableView>
#include <QImage>
#include <QMessageBox>
#include <QTimer>
#include <QTreeView>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "latency_probe.h"
#include "app/app_core.h"
#include "content/file_type_table.h"
#include "content/picture_codec.h"
#include "io/sector_source.h"
#include "store/store.h"
#include "ui/dir_tree_model.h"
#include "ui/file_list_model.h"
#include "ui/pic_list.h"
#include "ui/qt_bridge.h"
#include "ui/qt_picture_codec.h"
#include "ui/results_page.h"
#include "ui/results_panel.h"

namespace {

using trovium::bench::Clock;
using trovium::bench::LatencyProbe;
using trovium::bench::Percentile;
using namespace trovium;


// Lets the event loop run for `ms` milliseconds.
void Pump(int ms) {
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < end) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Runs one phase and prints its latencies: `step` is called until it says
// it is done, with the event loop running between calls.
void Phase(LatencyProbe& probe, const char* name, const std::function<bool()>& step) {
  Pump(50);
  probe.Take();
  const Clock::time_point t0 = Clock::now();
  while (!step()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  Pump(50);
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  const std::vector<double> v = probe.Take();
  const double worst = v.empty() ? 0 : *std::max_element(v.begin(), v.end());
  std::printf("%-22s %7.2f s %6zu samples  p50 %7.2f ms  p99 %7.2f ms  max %8.2f ms\n", name, seconds, v.size(),
              Percentile(v, 50), Percentile(v, 99), worst);
  std::fflush(stdout);
}

// A volume of `files` files in `folders` folders under the root (one folder
// holding them all when folders is 1), names in no order, sizes and times
// spread; `pictures` of them (the first ones) named .jpg.
VolumeRecord SyntheticVolume(uint32_t files, uint32_t folders, uint32_t pictures) {
  VolumeRecord v;
  v.fs_kind = kFsNtfs;
  v.label = "bench";
  AddBaseRecords(v);
  GrowRecords(v, uint64_t{kFirstFoundFileIndex} + folders + files);
  std::mt19937 random(7);
  uint32_t next = kFirstFoundFileIndex;
  std::vector<uint32_t> dirs;
  for (uint32_t d = 0; d < folders; ++d) {
    FileRecord r;
    r.index = next++;
    r.parent = kRootIndex;
    r.name = "folder" + std::to_string(d);
    r.set_state(kStateDir);
    InsertRecord(v, r, false);
    dirs.push_back(r.index);
  }
  for (uint32_t i = 0; i < files; ++i) {
    FileRecord r;
    r.index = next++;
    r.parent = dirs[i % folders];
    r.name = "f" + std::to_string(random() % 100000000) + (i < pictures ? ".jpg" : ".dat");
    r.size = random() % 50000000;
    r.ctime = PackTime(1990 + int(random() % 40), 1 + int(random() % 12), 1 + int(random() % 28), 0, 0, 0);
    r.mtime = PackTime(1990 + int(random() % 40), 1 + int(random() % 12), 1 + int(random() % 28), 0, 0, 0);
    r.set_state(kStateFile);
    InsertRecord(v, r, false);
  }
  BuildTree(v);
  return v;
}

long PeakRssKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication qt(argc, argv);
  // Thumbnails are decoded and encoded by Qt, as in the program.
  static const ui::QtPictureCodec picture_codec;
  SetPictureCodec(&picture_codec);
  app::AppCore core;
  app::StartupOptions options;
  options.single_instance = false;
  options.startup_worker = false;
  if (core.StartUp(options) != app::StartupStatus::kOk) return 1;
  ui::CFdrexDlg panel(core);
  ui::QtNotifier notifier;
  QObject::connect(&notifier, &ui::QtNotifier::message, &panel, &ui::CFdrexDlg::OnStoreMessage);
  core.store().RegisterWindow(&notifier);
  panel.resize(1100, 700);
  panel.show();
  panel.ShowThumbnails(false);
  // The sort messages of long lists answered.
  QTimer answer;
  answer.setInterval(20);
  QObject::connect(&answer, &QTimer::timeout, [] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->accept();
  });
  answer.start();

  LatencyProbe probe;
  probe.Start();
  std::printf("event-loop latency of the UI thread (a probe every 10 ms)\n");
  ui::CFdrDlg* page = panel.page(kFilterTrees);
  ui::FileListModel* list = page->detail_model();
  FoundFileStore& store = core.store();

  // --- one directory of a million files ---------------------------------
  uint32_t volume = store.AddVolume(SyntheticVolume(1000000, 1, 0), true);
  const uint32_t big_dir = kFirstFoundFileIndex;
  bool asked = false, opened = false;
  QObject::connect(page, &ui::CFdrDlg::listed, [&] { opened = asked; });
  Phase(probe, "open 1M list", [&] {
    if (!asked) {
      asked = true;
      panel.OpenDirectory(volume, big_dir);
    }
    return opened;
  });
  if (list->rowCount() != 1000000) std::fprintf(stderr, "listed %d\n", list->rowCount());
  int row = 0;
  Phase(probe, "scroll 1M list", [&] {
    page->detail_list()->scrollTo(list->index(row, 0));
    row += 5000;
    return row >= list->rowCount();
  });
  for (int column = 0; column < ui::FileListModel::kColumnCount; ++column) {
    bool started = false;
    char name[32];
    std::snprintf(name, sizeof name, "sort 1M by column %d", column);
    Phase(probe, name, [&] {
      if (!started) {
        started = true;
        Q_EMIT page->detail_list()->horizontalHeader()->sectionClicked(column);
      }
      return !page->sorting();
    });
  }

  // --- the same spread over 1 000 folders --------------------------------
  store.Reset(VolumeRecord{}, false);
  panel.ResetForScan();
  panel.ShowFinishedLayout();
  volume = store.AddVolume(SyntheticVolume(1000000, 1000, 1000), true);
  uint32_t folder = 0;
  Phase(probe, "open 1000 folders", [&] {
    panel.OpenDirectory(volume, kFirstFoundFileIndex + folder);
    return ++folder >= 1000;
  });

  // --- thumbnails of 1 000 pictures, through the real preview worker ----
  // An image file holding 1 000 JPEG files, one every 64 sectors; the
  // records point at them.
  QImage photo(640, 480, QImage::Format_RGB32);
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  photo.fill(Qt::darkGreen);
  photo.save(&buffer, "JPG");
  const std::string image_path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                                 "/browser-bench-" + std::to_string(::getpid()) + ".img";
  constexpr uint64_t kSpacing = 64;  // sectors
  {
    FILE* f = std::fopen(image_path.c_str(), "wb");
    if (!f) return 1;
    std::vector<char> slot(kSpacing * 512, 0);
    std::copy(jpeg.begin(), jpeg.end(), slot.begin());
    for (int i = 0; i < 1000; ++i) std::fwrite(slot.data(), 1, slot.size(), f);
    std::fclose(f);
  }
  SourceLocation where;
  where.device_path = image_path;
  where.sector_count = 1000 * kSpacing;
  core.preview().NewGeneration(where);
  core.preview().SetWindow(&notifier);
  panel.ShowThumbnails(true);
  store.Reset(VolumeRecord{}, false);
  panel.ResetForScan();
  panel.ShowFinishedLayout();
  VolumeRecord pictures = SyntheticVolume(1000, 1, 1000);
  pictures.fs_kind = kFsFound;  // carved files: their data lies in one run from data_lba
  for (uint32_t i = 0; i < 1000; ++i) {
    FileRecord& r = pictures.files[kFirstFoundFileIndex + 1 + i];
    r.data_lba = i * kSpacing;
    r.size = static_cast<uint64_t>(jpeg.size());
    r.type_code = kFileTypeJpg;
  }
  volume = store.AddVolume(std::move(pictures), true);
  panel.OpenDirectory(volume, kFirstFoundFileIndex);
  ui::CPicListCtrl* thumbs = page->thumb_list();
  row = 0;
  Phase(probe, "scroll 1000 thumbnails", [&] {
    thumbs->scrollTo(page->thumb_model()->index(row, 0));
    Pump(30);  // a user's pace: the worker keeps up with what is shown
    row += 10;
    return row >= page->thumb_model()->rowCount();
  });
  uint32_t ready = 0;
  for (uint32_t i = 0; i < 1000; ++i)
    ready += core.preview().ThumbState(volume, kFirstFoundFileIndex + 1 + i) == kThumbReady;
  std::printf("thumbnail requests from cells: %llu, ready: %u, most waiting in the worker: %zu\n",
              static_cast<unsigned long long>(thumbs->requests()), ready, core.preview().MostWaiting());
  core.preview().SetWindow(nullptr);
  std::remove(image_path.c_str());
  probe.Stop();
  answer.stop();
  core.store().UnregisterWindow(&notifier);
  std::printf("peak memory %ld KiB\n", PeakRssKiB());
  return 0;
}
