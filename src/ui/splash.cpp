/*
 * Shows the splash window. The constructor decodes the BMP bytes, sizes the window to the picture
 * or to a fixed 480×280 panel, and installs the window as an application-wide event filter. Start
 * centres it and starts a 100 ms timer. Each Tick counts down unless paused, and at zero it stops
 * the timer, removes the filter, hides the window and emits finished. Key presses reach HandleKey
 * through eventFilter, and paintEvent draws the picture or panel with the seconds left.
 */
#include "ui/splash.h"

#include <QApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>

#include "core/soft_config.h"

// The resources live in a static library: nothing pulls them in by itself.
static void InitUiResourcesOnce() {
  // A function-local static is initialised only once, so the resources are registered on the first
  // construction only.
  static const bool done = [] {
    Q_INIT_RESOURCE(ui);
    return true;
  }();
  (void)done;
}

namespace trovium::ui {
namespace {

constexpr int kPanelWidth = 480, kPanelHeight = 280;

}  // namespace

CSplashWnd::CSplashWnd(const std::vector<uint8_t>& bitmap, const QString& product_name, QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      product_name_(product_name) {
  InitUiResourcesOnce();
  setObjectName(QStringLiteral("splash"));
  // Closing does not delete the window; whoever created it keeps ownership.
  setAttribute(Qt::WA_DeleteOnClose, false);
  if (!bitmap.empty()) {
    picture_.loadFromData(bitmap.data(), static_cast<uint>(bitmap.size()), "BMP");
  }
  setFixedSize(picture_.isNull() ? QSize(kPanelWidth, kPanelHeight) : picture_.size());
  setFocusPolicy(Qt::StrongFocus);
  timer_.setInterval(kTickMs);
  connect(&timer_, &QTimer::timeout, this, &CSplashWnd::Tick);
  // While it is up, every key press anywhere in the program is the splash's.
  qApp->installEventFilter(this);
}

CSplashWnd::CSplashWnd(const QString& product_name, QWidget* parent)
    : CSplashWnd(SplashBitmap(), product_name, parent) {}

// Removes the filter in case the countdown never ended; the qApp check covers an application
// object that is already gone.
CSplashWnd::~CSplashWnd() {
  if (qApp) qApp->removeEventFilter(this);
}

void CSplashWnd::Start() {
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
  show();
  raise();
  activateWindow();
  setFocus();
  timer_.start();
}

// Zero is checked before pause, so Esc still ends a paused splash. With kTicks 30, ticks 1 to 30
// bring the count to 0 and tick 31 ends it, about 3.1 s after Start.
void CSplashWnd::Tick() {
  if (done_) return;
  if (countdown_ <= 0) {
    done_ = true;
    timer_.stop();
    qApp->removeEventFilter(this);
    hide();
    Q_EMIT finished();
    return;
  }
  if (paused_) return;
  --countdown_;
  update();
}

bool CSplashWnd::HandleKey(int key) {
  if (key == Qt::Key_Escape) {
    countdown_ = 0;  // ends at the next tick
    update();
  } else if (key == Qt::Key_Space) {
    paused_ = !paused_;
  }
  return true;
}

bool CSplashWnd::eventFilter(QObject* watched, QEvent* event) {
  if (!done_ && event->type() == QEvent::KeyPress) {
    // The same key press travels up from child to parent; take it once.
    auto* key = static_cast<QKeyEvent*>(event);
    // An auto-repeated space is ignored so that holding the bar does not keep flipping the pause.
    // Every key press is swallowed.
    if (!key->isAutoRepeat() || key->key() != Qt::Key_Space) HandleKey(key->key());
    return true;
  }
  // Releases and shortcut overrides are swallowed as well, so no shortcut fires while the splash
  // is up.
  if (!done_ && (event->type() == QEvent::KeyRelease || event->type() == QEvent::ShortcutOverride)) return true;
  return QObject::eventFilter(watched, event);
}

void CSplashWnd::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (!picture_.isNull()) {
    p.drawPixmap(0, 0, picture_);
  } else {
    QLinearGradient fill(0, 0, 0, height());
    fill.setColorAt(0, QColor(0x2b, 0x5f, 0x9e));
    fill.setColorAt(1, QColor(0x17, 0x3a, 0x66));
    p.fillRect(rect(), fill);
    const QIcon icon(QStringLiteral(":/trovium/trovium.svg"));
    const int icon_size = 96;
    icon.paint(&p, QRect((width() - icon_size) / 2, 50, icon_size, icon_size));
    QFont name_font = font();
    name_font.setPixelSize(28);
    name_font.setBold(true);
    p.setFont(name_font);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 160, width(), 44), Qt::AlignCenter, product_name_);
  }
  QFont small = font();
  small.setPixelSize(13);
  p.setFont(small);
  p.setPen(picture_.isNull() ? QColor(0xdd, 0xe6, 0xf0) : QColor(Qt::black));
  // SecondsShown rounds up: a count of 21 shows 3 seconds, and a count of 0 shows 0.
  const QString left = paused_ ? QStringLiteral("%1 秒 (已暂停)").arg(SecondsShown()) : QStringLiteral("%1 秒").arg(SecondsShown());
  p.drawText(rect().adjusted(0, 0, -12, -8), Qt::AlignRight | Qt::AlignBottom, left);
}

}  // namespace trovium::ui
