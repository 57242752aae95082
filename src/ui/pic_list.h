#pragma once
// The thumbnail list of a results page: the listed entries in child order
// as cells of 120 x 145 pixels, a 120-pixel square with the picture (or the
// file's icon) and the name below. Only cells being painted ask for their
// thumbnail, so only what is on screen is read.

#include <QCache>
#include <QListView>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <cstdint>
#include <functional>
#include <memory>

#include "app/preview_worker.h"

namespace trovium::ui {

class FileListModel;

// Where thumbnails come from: the ready block, or null after a request was
// queued; and the state of a cell's thumbnail (kThumb*).
struct ThumbnailSource {
  std::function<app::SharedBlock(uint32_t volume, uint32_t record)> request;
  std::function<uint16_t(uint32_t volume, uint32_t record)> state;
};

inline constexpr int kCellWidth = 120;
inline constexpr int kCellHeight = 145;
inline constexpr int kThumbFit = 118;

class CPicListCtrl : public QListView {
  Q_OBJECT
 public:
  explicit CPicListCtrl(QWidget* parent = nullptr);

  FileListModel* list_model() const;
  void SetThumbnailSource(ThumbnailSource source);
  // Message 1233: the cell of (volume, record) is painted again.
  void ThumbnailReady(uint32_t volume, uint32_t record);
  // The picture drawn in a cell, decoded once; null when none is ready.
  const QPixmap* Thumbnail(uint32_t volume, uint32_t record) const;
  // Whether a cell's picture was decoded when it was painted.
  bool HasPicture(uint32_t volume, uint32_t record) const;
  // Cells asked for their thumbnail since the listing (tests, bench).
  uint64_t requests() const { return requests_; }
  // Everything decoded is forgotten (a new listing).
  void ForgetThumbnails() { pictures_.clear(); }

 private:
  friend class ThumbDelegate;
  ThumbnailSource source_;
  mutable QCache<quint64, QPixmap> pictures_;
  mutable uint64_t requests_ = 0;
};

class ThumbDelegate : public QStyledItemDelegate {
 public:
  explicit ThumbDelegate(CPicListCtrl* list);
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // A click on the cell's check box toggles it.
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

 private:
  CPicListCtrl* list_;
};

// The check box of a cell at `cell`.
QRect CellCheckBox(const QRect& cell);

// The size a picture is drawn at: within kThumbFit square, its aspect kept.
QSize FitThumbnail(QSize picture);

}  // namespace trovium::ui
