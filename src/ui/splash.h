#pragma once
// The splash window shown before the main window: the configuration's splash
// picture, or a drawn panel with the program's name and icon, for three
// seconds. Esc ends it, the space bar stops and restarts the countdown; no
// other key reaches the program while it is up.

#include <QPixmap>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <vector>

namespace trovium::ui {

class CSplashWnd : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kTicks = 30;      // of 100 ms
  static constexpr int kTickMs = 100;

  // `bitmap`: a BMP (trovium::SplashBitmap()); when it is empty or cannot be
  // decoded, the panel is drawn with `product_name`.
  CSplashWnd(const std::vector<uint8_t>& bitmap, const QString& product_name, QWidget* parent = nullptr);
  // The configuration's splash picture (trovium::SplashBitmap()).
  explicit CSplashWnd(const QString& product_name, QWidget* parent = nullptr);
  ~CSplashWnd() override;

  // Shows it centred on the screen and starts the countdown.
  void Start();

  int Countdown() const { return countdown_; }
  bool CountdownPaused() const { return paused_; }
  // Remaining whole seconds as shown.
  int SecondsShown() const { return (countdown_ + 9) / 10; }
  bool HasPicture() const { return !picture_.isNull(); }

 Q_SIGNALS:
  // Once, when the countdown has run out or Esc was pressed.
  void finished();

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Tick();
  bool HandleKey(int key);

  QPixmap picture_;
  QString product_name_;
  QTimer timer_;
  int countdown_ = kTicks;
  bool paused_ = false;
  bool done_ = false;
};

}  // namespace trovium::ui
