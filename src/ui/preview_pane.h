#pragma once
// The preview pane: one found file as a picture, its text or a hexadecimal
// dump, always with its name, size and times, and the buttons that export or
// open it. It only shows blocks the preview worker built; pictures are
// decoded off the UI thread.

#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedLayout>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/preview_worker.h"

namespace trovium::ui {

// The picture control: a white field with the picture fitted into it,
// centred, and its text drawn over the top.
class CPicWnd : public QWidget {
  Q_OBJECT
 public:
  explicit CPicWnd(QWidget* parent = nullptr);

  void SetPicture(QImage image);
  void SetText(const QString& text);
  void ClearPicture();

  bool HasPicture() const { return !image_.isNull(); }
  QSize PictureSize() const { return image_.size(); }
  QString Text() const { return text_; }
  // Where the picture is drawn for a control of `control` size: at its own
  // size when it fits, else scaled down keeping its proportions; centred.
  static QRect PictureRect(QSize picture, QSize control);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage image_;
  QImage scaled_;  // image_ at the size last painted
  QString text_;
};

class CPreviewChildDlg : public QWidget {
  Q_OBJECT
 public:
  // What the text area shows.
  enum Mode { kModeDump = 1, kModeText = 2 };

  explicit CPreviewChildDlg(QWidget* parent = nullptr);
  ~CPreviewChildDlg() override;  // waits for a picture still being decoded

  // The worker's block for a record; `header` is PreviewHeaderText of it.
  void ShowBlock(uint32_t volume, uint32_t record, const std::string& header, app::SharedBlock block);
  // While the worker reads the record: its header alone, nothing to toggle.
  void ShowWaiting(uint32_t volume, uint32_t record, const std::string& header);
  // Nothing shown; the buttons that act on a record are disabled.
  void Clear();

  // With the preview worker: asks it for the record's content and shows the
  // header meanwhile; on kMsgPreviewBlock takes its answer and shows it when
  // it is for the record waited for (an older answer is dropped).
  void Preview(app::PreviewWorker& worker, uint32_t volume, uint32_t record, const std::string& header);
  void TakeFromWorker(app::PreviewWorker& worker);

  // The record shown or waited for; has_record() false after Clear().
  bool has_record() const { return has_record_; }
  uint32_t volume() const { return volume_; }
  uint32_t record() const { return record_; }
  int mode() const { return mode_; }
  // The block shown (null while waiting or cleared).
  const app::SharedBlock& block() const { return block_; }
  // Whether the picture (not the text area) is up.
  bool PictureShown() const;

  // Controls, for the results panel's layout, tests and screenshots.
  CPicWnd* picture() const { return picture_; }
  QPlainTextEdit* text_area() const { return text_; }
  QPushButton* toggle_button() const { return toggle_; }
  QPushButton* dump_button() const { return dump_; }
  QPushButton* export_button() const { return export_; }
  QPushButton* open_button() const { return open_; }
  QLabel* hint_label() const { return hint_; }

  // The dump (command 1012) and back to the picture or text (1013).
  void ShowDump();
  void ShowContent();

 Q_SIGNALS:
  void ExportRequested(quint32 volume, quint32 record);
  void OpenRequested(quint32 volume, quint32 record);
  // A decoded picture arrived and is shown (tests, screenshots).
  void PictureReady();

 private:
  void SetTextArea(const std::string& utf8);
  void ShowPictureControl(bool on);
  void DecodeInBackground(app::SharedBlock block);
  void TakeDecoded(uint64_t serial, QImage image);
  void JoinFinishedDecoders(bool all);

  QStackedLayout* views_;
  CPicWnd* picture_;
  QPlainTextEdit* text_;
  QLabel* hint_;
  QPushButton* toggle_;
  QPushButton* dump_;
  QPushButton* export_;
  QPushButton* open_;

  bool has_record_ = false;
  bool waiting_ = false;
  uint32_t volume_ = 0;
  uint32_t record_ = 0;
  app::SharedBlock block_;
  std::string header_;
  int mode_ = kModeText;
  // The kind as the pane treats it: a dump is shown like a text, and a
  // picture that does not decode like a dump.
  uint8_t shown_kind_ = kPreviewText;

  // Every decode runs on its own thread and reports back queued; only the
  // answer to the newest one (by serial) is shown.
  uint64_t decode_serial_ = 0;
  struct Decoder {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Decoder> decoders_;
};

// The text of a block for a text area: CR LF as plain line ends.
QString PaneText(const std::string& utf8);

}  // namespace trovium::ui
