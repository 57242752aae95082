/*
 * Shows one record's preview block in a pane that stacks a read-only text area and a picture
 * control. ShowWaiting and ShowBlock both reset through Clear, then record the volume, record and
 * header. Preview asks the worker for a record, and TakeFromWorker accepts only the answer for the
 * record still waited for. A picture block is decoded on its own thread and comes back through a
 * queued call to TakeDecoded. That call is dropped unless its serial is the newest, because Clear
 * and each new decode bump decode_serial_. Finished decoder threads are joined lazily on the next
 * decode or result, and all of them are joined on destruction.
 */
#include "ui/preview_pane.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QStackedLayout>
#include <QTextLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "content/preview_block.h"

namespace trovium::ui {
namespace {

const QString kShowPictureText = QStringLiteral("浏览图像");
const QString kShowTextText = QStringLiteral("浏览文字");
const QString kDumpText = QStringLiteral("十六进制");
const QString kExportText = QStringLiteral("导出");
const QString kOpenText = QStringLiteral("打开");

// Pictures larger than this on their longer side are shrunk while decoding:
// no screen shows more, and painting stays cheap.
constexpr int kMaxDecodedSide = 4096;

// The text of the picture control sits in this band at the top.
constexpr int kTextMargin = 10;
// The band is inclusive from y=10 to y=100, so it is 91 pixels tall; with a line spacing of 14
// that allows 91/14 = 6 lines.
constexpr int kTextBottom = 100;

// The lines of `text` wrapped to `width`; when they need more than
// `max_lines`, the last one shown ends with an ellipsis.
QStringList FitLines(const QString& text, const QFont& font, int width, int max_lines) {
  QStringList lines;
  QStringList paragraphs = text.split(QLatin1Char('\n'));
  // A trailing newline would split into an empty last paragraph, which is dropped so it adds no
  // blank line; empty paragraphs inside the text stay as blank lines.
  if (!paragraphs.isEmpty() && paragraphs.last().isEmpty()) paragraphs.removeLast();
  for (const QString& para : paragraphs) {
    if (para.isEmpty()) {
      lines << QString();
      continue;
    }
    // QTextLayout wraps each paragraph at `width`, and each wrapped line's text is cut out of the
    // paragraph by its start and length.
    QTextLayout layout(para, font);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width);
      lines << para.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
  }
  // At least one line is kept, so lines[max_lines - 1] is valid even when the band is shorter than
  // one line spacing.
  max_lines = std::max(1, max_lines);
  if (lines.size() > max_lines) {
    // What follows is appended so that the elision always happens.
    const QString cut = lines[max_lines - 1] + QLatin1Char(' ') + lines[max_lines];
    lines = lines.mid(0, max_lines);
    lines.last() = QFontMetrics(font).elidedText(cut, Qt::ElideRight, width);
  }
  return lines;
}

}  // namespace

QString PaneText(const std::string& utf8) {
  QString s = QString::fromStdString(utf8);
  // Only CR LF pairs are replaced; a lone CR stays as it is.
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return s;
}

// --- the picture control ----------------------------------------------------

CPicWnd::CPicWnd(QWidget* parent) : QWidget(parent) {
  QFont f(QStringLiteral("宋体"));
  f.setPixelSize(12);
  f.setWeight(QFont::Normal);
  setFont(f);
  // paintEvent fills the whole rectangle white itself, so Qt does not need to erase the background
  // first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(120, 120);
}

void CPicWnd::SetPicture(QImage image) {
  image_ = std::move(image);
  // The cached scaled copy belongs to the old picture, so it is dropped here; paintEvent rebuilds
  // it because an empty size never matches a non-empty target.
  scaled_ = QImage();
  update();
}

void CPicWnd::SetText(const QString& text) {
  text_ = text;
  update();
}

void CPicWnd::ClearPicture() { SetPicture(QImage()); }

QRect CPicWnd::PictureRect(QSize picture, QSize control) {
  // If either size is empty, the result is an empty rectangle and paintEvent draws no picture.
  if (picture.isEmpty() || control.isEmpty()) return {};
  QSize size = picture;
  if (picture.width() > control.width() || picture.height() > control.height())
    size = picture.scaled(control, Qt::KeepAspectRatio);
  // For example, an 800x600 picture in a 400x400 control scales to 400x300 at (0,50), while a
  // 100x50 picture keeps its size at (150,175).
  return QRect(QPoint((control.width() - size.width()) / 2, (control.height() - size.height()) / 2), size);
}

void CPicWnd::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  const QRect target = PictureRect(image_.size(), size());
  if (!target.isEmpty()) {
    if (target.size() == image_.size()) {
      p.drawImage(target.topLeft(), image_);
    } else {
      // The scaled copy is keyed only by its size: repaints at the same size reuse it, and a
      // resize rebuilds it once.
      if (scaled_.size() != target.size())
        scaled_ = image_.scaled(target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
      p.drawImage(target.topLeft(), scaled_);
    }
  }
  if (text_.isEmpty()) return;
  const QRect band(QPoint(kTextMargin, kTextMargin), QPoint(width() - kTextMargin, kTextBottom));
  if (band.width() <= 0) return;
  const QFontMetrics fm(font());
  // The number of lines allowed is how many line spacings fit in the band; FitLines raises 0 to 1.
  const QStringList lines = FitLines(text_, font(), band.width(), band.height() / fm.lineSpacing());
  p.setPen(Qt::black);
  // drawText takes a baseline, so the first line starts one ascent below the band's top.
  int y = band.top() + fm.ascent();
  for (const QString& line : lines) {
    p.drawText(band.left(), y, line);
    y += fm.lineSpacing();
  }
}

// --- the pane ---------------------------------------------------------------

CPreviewChildDlg::CPreviewChildDlg(QWidget* parent) : QWidget(parent) {
  picture_ = new CPicWnd(this);
  text_ = new QPlainTextEdit(this);
  text_->setReadOnly(true);
  QFont mono(QStringLiteral("Courier New"));
  mono.setStyleHint(QFont::TypeWriter);
  mono.setPixelSize(18);
  mono.setWeight(QFont::Normal);
  text_->setFont(mono);

  hint_ = new QLabel(QString::fromUtf8(kPreviewHint), this);
  hint_->setWordWrap(true);
  toggle_ = new QPushButton(kShowTextText, this);
  dump_ = new QPushButton(kDumpText, this);
  export_ = new QPushButton(kExportText, this);
  open_ = new QPushButton(kOpenText, this);

  // The text area is added first and the picture second; ShowPictureControl switches between the
  // two widgets.
  views_ = new QStackedLayout;
  views_->addWidget(text_);
  views_->addWidget(picture_);
  // The hint has a line of its own: beside the buttons a narrow pane would
  // squeeze it into a column of a few characters.
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(toggle_);
  buttons->addWidget(dump_);
  buttons->addWidget(export_);
  buttons->addWidget(open_);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->addLayout(views_, 1);
  column->addWidget(hint_);
  column->addLayout(buttons);

  connect(dump_, &QPushButton::clicked, this, &CPreviewChildDlg::ShowDump);
  connect(toggle_, &QPushButton::clicked, this, &CPreviewChildDlg::ShowContent);
  connect(export_, &QPushButton::clicked, this, [this] {
    if (has_record_) Q_EMIT ExportRequested(volume_, record_);
  });
  connect(open_, &QPushButton::clicked, this, [this] {
    if (has_record_) Q_EMIT OpenRequested(volume_, record_);
  });
  // Clear touches every control, so it must run after all of them have been created.
  Clear();
}

// Every decoder is joined, including one still running, so no thread outlives the `this` it
// captured; the destructor blocks until such a decode ends.
CPreviewChildDlg::~CPreviewChildDlg() { JoinFinishedDecoders(true); }

bool CPreviewChildDlg::PictureShown() const { return views_->currentWidget() == picture_; }

void CPreviewChildDlg::ShowPictureControl(bool on) {
  views_->setCurrentWidget(on ? static_cast<QWidget*>(picture_) : text_);
}

void CPreviewChildDlg::SetTextArea(const std::string& utf8) {
  text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  text_->setPlainText(PaneText(utf8));
}

void CPreviewChildDlg::Clear() {
  // Bumping the serial makes any decode in flight stale, so its picture is dropped in TakeDecoded.
  ++decode_serial_;
  has_record_ = false;
  waiting_ = false;
  block_.reset();
  header_.clear();
  shown_kind_ = kPreviewText;
  mode_ = kModeText;
  picture_->ClearPicture();
  picture_->SetText(QString());
  text_->clear();
  ShowPictureControl(false);
  toggle_->hide();
  dump_->setEnabled(false);
  export_->setEnabled(false);
  open_->setEnabled(false);
}

void CPreviewChildDlg::ShowWaiting(uint32_t volume, uint32_t record, const std::string& given_header) {
  const std::string header = given_header;  // may be our own, which Clear() empties
  Clear();
  has_record_ = true;
  volume_ = volume;
  record_ = record;
  header_ = header;
  // Only while waiting_ is set does TakeFromWorker accept an answer; Clear has left the toggle
  // hidden and the dump button disabled.
  waiting_ = true;
  SetTextArea(header);
  export_->setEnabled(true);
  open_->setEnabled(true);
}

void CPreviewChildDlg::Preview(app::PreviewWorker& worker, uint32_t volume, uint32_t record,
                               const std::string& header) {
  // The pane is set to the record before the request is sent, so the answer can be matched against
  // volume_ and record_.
  ShowWaiting(volume, record, header);
  worker.RequestPreview(volume, record);
}

void CPreviewChildDlg::TakeFromWorker(app::PreviewWorker& worker) {
  std::optional<app::PreviewResult> result = worker.TakePreview();
  // An answer is dropped when there is none, when the pane is no longer waiting (a block is shown
  // or the pane was cleared), or when it is for another record.
  if (!result || !waiting_ || result->volume != volume_ || result->record != record_) return;
  ShowBlock(result->volume, result->record, header_, std::move(result->block));
}

void CPreviewChildDlg::ShowBlock(uint32_t volume, uint32_t record, const std::string& given_header,
                                 app::SharedBlock block) {
  const std::string header = given_header;  // may be our own, which Clear() empties
  if (!block) {
    ShowWaiting(volume, record, header);
    return;
  }
  // Clear resets waiting_, so a later answer from the worker for this record is ignored.
  Clear();
  has_record_ = true;
  volume_ = volume;
  record_ = record;
  header_ = header;
  block_ = std::move(block);
  export_->setEnabled(true);
  open_->setEnabled(true);
  dump_->setEnabled(true);
  if (block_->kind == kPreviewPicture) {
    // The text stays in the area behind the picture until it is decoded.
    shown_kind_ = kPreviewPicture;
    SetTextArea(header_);
    picture_->SetText(PaneText(PreviewPaneText(*block_, header_)));
    toggle_->setText(kShowPictureText);
    toggle_->show();
    ShowPictureControl(true);
    // Until TakeDecoded arrives, the picture control shows only its white field and text.
    DecodeInBackground(block_);
  } else {
    ShowContent();
  }
}

void CPreviewChildDlg::ShowDump() {
  if (!block_) return;
  // Dump lines keep their columns; everything else wraps at the edge.
  SetTextArea(HexDumpText(ByteView(block_->data.data(), block_->data.size())));
  // SetTextArea has just switched wrapping on, so it is switched off afterwards.
  text_->setLineWrapMode(QPlainTextEdit::NoWrap);
  mode_ = kModeDump;
  ShowPictureControl(false);
}

void CPreviewChildDlg::ShowContent() {
  if (!block_) return;
  // For a picture, going back to the content only switches the view; the text area keeps the
  // header.
  if (shown_kind_ == kPreviewPicture) {
    ShowPictureControl(true);
    return;
  }
  if (block_->kind == kPreviewText) {
    shown_kind_ = kPreviewText;
    SetTextArea(PreviewPaneText(*block_, header_));
    toggle_->setText(kShowTextText);
    toggle_->show();
    mode_ = kModeText;
  } else {
    // Nothing to show but the notice; the dump is one click away.
    PreviewBlock cannot;
    // The kinds that reach this branch are a dump block and a picture that failed to decode. An
    // empty block whose kind is kPreviewDump is passed to PreviewPaneText with the header, and
    // shown_kind_ is set so the next ShowContent comes here again.
    cannot.kind = kPreviewDump;
    shown_kind_ = kPreviewText;
    SetTextArea(PreviewPaneText(cannot, header_));
    toggle_->hide();
    mode_ = kModeDump;
  }
  ShowPictureControl(false);
}

void CPreviewChildDlg::DecodeInBackground(app::SharedBlock block) {
  JoinFinishedDecoders(false);
  // The serial is taken after finished threads are joined, and the thread carries it back with its
  // picture.
  const uint64_t serial = ++decode_serial_;
  // The flag is shared between the thread and its entry in decoders_, so a join only happens when
  // the thread's work is done.
  auto done = std::make_shared<std::atomic<bool>>(false);
  // The pane joins every decoder before it goes, so `this` outlives the
  // queued call; one left waiting in the queue is dropped with the pane.
  std::thread t([this, serial, block = std::move(block), done] {
    // QImage::fromData takes an int length, so a larger block is clamped to INT32_MAX bytes and
    // only that prefix is decoded.
    const auto length = static_cast<int>(std::min<size_t>(block->data.size(), INT32_MAX));
    QImage image = QImage::fromData(block->data.data(), length);
    // For example, an 8000x3000 picture becomes 4096x1536.
    if (image.width() > kMaxDecodedSide || image.height() > kMaxDecodedSide)
      image = image.scaled(kMaxDecodedSide, kMaxDecodedSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // The queued call runs TakeDecoded on the pane's own thread, where decoders_ and the controls
    // are used.
    QMetaObject::invokeMethod(
        this, [this, serial, image = std::move(image)]() mutable { TakeDecoded(serial, std::move(image)); },
        Qt::QueuedConnection);
    done->store(true);
  });
  decoders_.push_back(Decoder{std::move(t), std::move(done)});
}

void CPreviewChildDlg::TakeDecoded(uint64_t serial, QImage image) {
  JoinFinishedDecoders(false);
  // A result is discarded when it is stale or when the pane has been cleared since the decode
  // started.
  if (serial != decode_serial_ || !block_) return;
  if (image.isNull()) {
    // Bytes that do not decode: shown as a file that cannot be previewed,
    // rather than as an empty white field.
    shown_kind_ = kPreviewDump;
    ShowContent();
    return;
  }
  picture_->SetPicture(std::move(image));
  Q_EMIT PictureReady();
}

void CPreviewChildDlg::JoinFinishedDecoders(bool all) {
  for (auto it = decoders_.begin(); it != decoders_.end();) {
    // With `all` false, only threads flagged done are joined. A flagged thread may still be
    // returning, so the join can wait briefly.
    if (all || it->done->load()) {
      it->thread.join();
      it = decoders_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace trovium::ui
