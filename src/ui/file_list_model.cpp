/*
 * Serves a four-column table of one directory's entries from the store, with entries_ giving the
 * row order and rows_ caching the records read by Info(). List and Clear reset everything, while
 * Append and Reorder change rows without dropping the cache. The Invalidate calls drop cached
 * records so the next draw reads them again. Ticking the name column toggles the entry in the
 * store and redraws its row.
 */
#include "ui/file_list_model.h"

#include "app/list_text.h"
#include "store/store.h"
#include "store/title.h"
#include "ui/file_icons.h"

namespace trovium::ui {

namespace {
// Rows kept read; more than a screen of thumbnails many times over.
constexpr size_t kKeptRows = 8192;
}  // namespace

FileListModel::FileListModel(FoundFileStore& store, QObject* parent) : QAbstractTableModel(parent), store_(store) {}

void FileListModel::List(uint32_t address, uint32_t directory, std::vector<uint32_t> entries) {
  beginResetModel();
  listing_ = true;
  address_ = address;
  directory_ = directory;
  entries_ = std::move(entries);
  rows_.clear();
  endResetModel();
}

void FileListModel::Clear() {
  beginResetModel();
  listing_ = false;
  address_ = directory_ = 0;
  entries_.clear();
  rows_.clear();
  endResetModel();
}

void FileListModel::Append(const std::vector<uint32_t>& more) {
  if (more.empty()) return;
  const int first = static_cast<int>(entries_.size());
  // New rows follow the old ones: 10 listed entries and 3 more give rows 10 to 12.
  beginInsertRows({}, first, first + static_cast<int>(more.size()) - 1);
  entries_.insert(entries_.end(), more.begin(), more.end());
  endInsertRows();
}

// The cache is keyed by entry, not row, so it stays valid after a reorder.
void FileListModel::Reorder(std::vector<uint32_t> entries) {
  Q_EMIT layoutAboutToBeChanged();
  entries_ = std::move(entries);
  Q_EMIT layoutChanged();
}

void FileListModel::Invalidate() {
  rows_.clear();
  if (!entries_.empty()) Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, kColumnCount - 1));
}

void FileListModel::InvalidateEntry(uint32_t entry) {
  rows_.erase(entry);
  const int row = RowOf(entry);
  if (row >= 0) Q_EMIT dataChanged(index(row, 0), index(row, kColumnCount - 1));
}

// A linear search, so each call costs up to one pass over the listing; the result is -1 when the
// entry is not listed.
int FileListModel::RowOf(uint32_t entry) const {
  for (size_t k = 0; k < entries_.size(); ++k)
    if (entries_[k] == entry) return static_cast<int>(k);
  return -1;
}

const app::RowInfo& FileListModel::Info(int row) const {
  // `row` must be within entries_.
  const uint32_t entry = entries_[static_cast<size_t>(row)];
  const auto it = rows_.find(entry);
  if (it != rows_.end()) return it->second;
  // When the cache reaches kKeptRows it is emptied whole before the new record is added, which
  // ends the life of every reference handed out before.
  if (rows_.size() >= kKeptRows) rows_.clear();
  return rows_.emplace(entry, app::ReadRow(store_, address_, entry)).first->second;
}

int FileListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

int FileListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QVariant FileListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const app::RowInfo& r = Info(index.row());
  if (role == Qt::DisplayRole) {
    switch (index.column()) {
      case kName: {
        // A directory's name goes through DirectoryRowText with only its name and subtree count
        // filled in.
        if (!r.is_dir) return QString::fromStdString(r.name);
        FileRecord dir;
        dir.name = r.name;
        dir.subtree_file_count = r.files;
        return QString::fromStdString(DirectoryRowText(dir));
      }
      case kSize:
        return QString::fromStdString(app::SizeText(r.size, r.is_dir));
      case kCtime:
        return QString::fromStdString(app::TimeText(r.ctime));
      case kMtime:
        return QString::fromStdString(app::TimeText(r.mtime));
      default:
        return {};
    }
  }
  if (index.column() != kName) return {};
  if (role == Qt::DecorationRole) return SharedFileIcons().For(r.name, r.is_dir);
  // kChecked and kPartlyChecked map to the matching Qt states; any other value shows as unchecked.
  if (role == Qt::CheckStateRole)
    return r.check == kChecked ? Qt::Checked : r.check == kPartlyChecked ? Qt::PartiallyChecked : Qt::Unchecked;
  return {};
}

bool FileListModel::setData(const QModelIndex& index, const QVariant&, int role) {
  if (!index.isValid() || role != Qt::CheckStateRole || index.column() != kName) return false;
  const uint32_t entry = EntryAt(index.row());
  // The value is not read: each call toggles, and a refusal from the store leaves the row as it
  // was.
  if (!app::ToggleEntry(store_, address_, entry)) return false;
  rows_.erase(entry);
  // Every column of the row is redrawn, since its cached record was dropped.
  Q_EMIT dataChanged(index.siblingAtColumn(0), index.siblingAtColumn(kColumnCount - 1));
  return true;
}

Qt::ItemFlags FileListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (index.column() == kName) f |= Qt::ItemIsUserCheckable;
  return f;
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const char* const kHeads[kColumnCount] = {"名称", "大小", "创建时间", "修改时间"};
  return section >= 0 && section < kColumnCount ? QString::fromUtf8(kHeads[section]) : QVariant();
}

}  // namespace trovium::ui
