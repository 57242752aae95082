/*
 * Shows files as a grid of fixed-size cells in an icon-mode list view, painted by its own delegate
 * with a thumbnail or a file icon, a check box and a name. Thumbnails come from a caller-supplied
 * ThumbnailSource. The delegate calls its state callback, and unless that reports failure it asks
 * the list for a pixmap. The list builds that pixmap once from the source's block and caches it by
 * volume and record. ThumbnailReady drops the cached entry and repaints, so the next paint of that
 * cell requests the block again.
 */
#include "ui/pic_list.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include "app/list_text.h"
#include "ui/file_icons.h"
#include "ui/file_list_model.h"

namespace trovium::ui {

namespace {

// The volume goes in the high 32 bits and the record in the low 32 bits: volume 1 and record 5
// give 0x100000005, so distinct pairs never share a key.
quint64 Key(uint32_t volume, uint32_t record) { return (quint64(volume) << 32) | record; }

}  // namespace

QSize FitThumbnail(QSize picture) {
  // A picture with zero width or height gives an invalid size.
  if (picture.isEmpty()) return {};
  // A picture twice as wide as it is high becomes kThumbFit wide and half of that high.
  return picture.scaled(kThumbFit, kThumbFit, Qt::KeepAspectRatio);
}

CPicListCtrl::CPicListCtrl(QWidget* parent) : QListView(parent), pictures_(2000) {
  setViewMode(QListView::IconMode);
  setResizeMode(QListView::Adjust);
  setMovement(QListView::Static);
  setUniformItemSizes(true);
  setWrapping(true);
  setSpacing(4);
  // Batched layout with a batch size of 2000 lets Qt lay out a long list in parts between events.
  setLayoutMode(QListView::Batched);
  setBatchSize(2000);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setItemDelegate(new ThumbDelegate(this));
}

FileListModel* CPicListCtrl::list_model() const { return qobject_cast<FileListModel*>(model()); }

void CPicListCtrl::SetThumbnailSource(ThumbnailSource source) { source_ = std::move(source); }

void CPicListCtrl::ThumbnailReady(uint32_t volume, uint32_t record) {
  FileListModel* m = list_model();
  // Notices for a volume that the model is not showing are ignored.
  if (!m || m->address() != volume) return;
  pictures_.remove(Key(volume, record));
  // Only the cells on screen are painted again, and a cell that is not on
  // screen asks again when it comes into view: no search of the list here.
  viewport()->update();
}

bool CPicListCtrl::HasPicture(uint32_t volume, uint32_t record) const {
  return pictures_.contains(Key(volume, record));
}

const QPixmap* CPicListCtrl::Thumbnail(uint32_t volume, uint32_t record) const {
  if (const QPixmap* p = pictures_.object(Key(volume, record))) return p;
  // With no request callback, or with no block returned, nothing is cached. The cell shows the
  // icon and asks again on its next paint.
  if (!source_.request) return nullptr;
  // Counts each call to the source, including calls that return no block.
  ++requests_;
  const app::SharedBlock block = source_.request(volume, record);
  if (!block) return nullptr;
  auto* pixmap = new QPixmap(kThumbFit, kThumbFit);
  pixmap->fill(Qt::transparent);
  if (block->kind == kPreviewPicture) {
    const QImage image = QImage::fromData(block->data.data(), static_cast<int>(block->data.size()));
    // Data that does not decode leaves no cache entry.
    if (image.isNull()) {
      delete pixmap;
      return nullptr;
    }
    *pixmap = QPixmap::fromImage(image.scaled(FitThumbnail(image.size()), Qt::KeepAspectRatio,
                                              Qt::SmoothTransformation));
  } else if (block->text) {
    QPainter p(pixmap);
    QFont f = p.font();
    f.setPointSizeF(6.5);
    p.setFont(f);
    p.setPen(Qt::darkGray);
    // Below the cell's check box.
    p.drawText(QRect(2, 22, kThumbFit - 4, kThumbFit - 24), Qt::TextWrapAnywhere,
               QString::fromStdString(*block->text).left(400));
  } else {
    delete pixmap;
    return nullptr;
  }
  // The pixmap is handed to the cache, and the pointer returned is the one looked up from the
  // cache.
  pictures_.insert(Key(volume, record), pixmap);
  return pictures_.object(Key(volume, record));
}

QRect CellCheckBox(const QRect& cell) {
  // The box is 16x16 and sits 3 px inside the top-left corner of the square centred in the cell:
  // for a cell at x 100 that is 20 px wider than kCellWidth, the box's x is 100 + 10 + 3.
  return QRect(cell.x() + (cell.width() - kCellWidth) / 2 + 3, cell.y() + 3, 16, 16);
}

bool ThumbDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                const QModelIndex& index) {
  // Only a left-button release inside the check box reaches the model, which is always given
  // Qt::Checked. The result of setData tells the view whether the event was taken.
  if (event->type() != QEvent::MouseButtonRelease) return false;
  const auto* mouse = static_cast<QMouseEvent*>(event);
  if (mouse->button() != Qt::LeftButton || !CellCheckBox(option.rect).contains(mouse->position().toPoint()))
    return false;
  return model->setData(index, Qt::Checked, Qt::CheckStateRole);
}

ThumbDelegate::ThumbDelegate(CPicListCtrl* list) : QStyledItemDelegate(list), list_(list) {}

// Every cell has the same size, matching setUniformItemSizes in the list.
QSize ThumbDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  return QSize(kCellWidth, kCellHeight);
}

void ThumbDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto* model = qobject_cast<const FileListModel*>(index.model());
  // Cells of any other model are left unpainted.
  if (!model) return;
  const app::RowInfo& row = model->Info(index.row());
  const QRect cell = option.rect;
  painter->save();
  if (option.state & QStyle::State_Selected) painter->fillRect(cell, option.palette.highlight().color().lighter(170));
  const QRect square(cell.x() + (cell.width() - kCellWidth) / 2, cell.y(), kCellWidth, kCellWidth);
  painter->setPen(QColor(0xd0, 0xd0, 0xd0));
  painter->drawRect(square.adjusted(0, 0, -1, -1));
  const uint32_t entry = model->EntryAt(index.row());
  const QPixmap* picture = nullptr;
  if (!row.is_dir) {
    // Directories never get a thumbnail. A missing state callback counts as failed, so no block is
    // requested.
    const uint16_t state = list_->source_.state ? list_->source_.state(model->address(), entry) : kThumbFailed;
    if (state != kThumbFailed) picture = list_->Thumbnail(model->address(), entry);
  }
  if (picture && !picture->isNull()) {
    const QSize s = picture->size();
    painter->drawPixmap(square.x() + (kCellWidth - s.width()) / 2, square.y() + (kCellWidth - s.height()) / 2, *picture);
  } else {
    const QIcon icon = SharedFileIcons().For(row.name, row.is_dir);
    // The icon is inset 36 px on each side of the square.
    icon.paint(painter, square.adjusted(36, 36, -36, -36));
  }
  // The check box at the square's corner.
  QStyleOptionButton box;
  box.rect = CellCheckBox(cell);
  // A partly checked row is drawn in the "no change" state.
  box.state = QStyle::State_Enabled | (row.check == kChecked        ? QStyle::State_On
                                       : row.check == kPartlyChecked ? QStyle::State_NoChange
                                                                      : QStyle::State_Off);
  QApplication::style()->drawControl(QStyle::CE_CheckBox, &box, painter);
  // Directories show the text that ThumbDirText builds from the name and the file count.
  const QString name = row.is_dir ? QString::fromStdString(app::ThumbDirText(row.name, row.files))
                                  : QString::fromStdString(row.name);
  painter->setPen(option.palette.text().color());
  const QRect text_rect(cell.x(), square.bottom() + 2, cell.width(), cell.bottom() - square.bottom() - 2);
  painter->drawText(text_rect, Qt::AlignHCenter | Qt::AlignTop,
                    option.fontMetrics.elidedText(name, Qt::ElideMiddle, text_rect.width()));
  painter->restore();
}

}  // namespace trovium::ui
