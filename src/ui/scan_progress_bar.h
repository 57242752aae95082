#pragma once
// The scan's progress bar under the results: two lines and a bar from the
// progress mailbox while a scan runs, pausing the scan clock, and saving the
// scan so far to the scan-data file.

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "app/progress_text.h"
#include "scan/chunk_order.h"
#include "scan/hit_store.h"

namespace trovium::app {
class ScanSession;
}

namespace trovium::ui {

// What "保存进度" saves: the file, the device's name in it, and the scan's
// chunk map and hits (which outlive the save: the scan session owns them).
struct ScanSaveSource {
  std::string path;
  std::string disk_name;
  ChunkOrder* order = nullptr;
  const HitStore* hits = nullptr;
};
// The save source of a session; nothing when there is no session.
std::optional<ScanSaveSource> SaveSourceOf(app::ScanSession* session);

inline constexpr char kSaveScanDoneText[] = "保存扫描数据成功！";
inline constexpr char kSaveScanFailedText[] = "保存扫描数据失败！";

class CScanProgressDlg : public QWidget {
  Q_OBJECT
 public:
  using SaveSourceFn = std::function<std::optional<ScanSaveSource>()>;
  explicit CScanProgressDlg(QWidget* parent = nullptr, SaveSourceFn save_source = {});
  void SetSaveSource(SaveSourceFn save_source) { save_source_ = std::move(save_source); }

  // A scan starts: "暂停扫描", empty lines, bar at 0, neither paused nor frozen.
  void Reset();
  // Stops the bar from taking records (around exports and saves). True when
  // this call froze it; only then may the caller Release it.
  bool Freeze();
  void Release();
  bool Frozen() const { return frozen_; }
  bool Paused() const { return paused_; }

  // Controls for tests and screenshots.
  QLabel* Line(int i) const { return i == 0 ? line1_ : line2_; }
  QProgressBar* Bar() const { return bar_; }
  QPushButton* PauseButton() const { return pause_; }
  QPushButton* SaveButton() const { return save_; }
  QPushButton* AnalyseButton() const { return analyse_; }

 Q_SIGNALS:
  // After "保存进度" ended, before its message is shown.
  void saveFinished(bool written);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void Tick();
  void PausePressed();
  void SavePressed();
  void AnalysePressed();

  SaveSourceFn save_source_;
  QProgressBar* bar_;
  QLabel* line1_;
  QLabel* line2_;
  QPushButton* pause_;
  QPushButton* save_;
  QPushButton* analyse_;
  QTimer timer_;
  app::ProgressLines shown_;
  bool frozen_ = false;
  bool paused_ = false;
};

}  // namespace trovium::ui
