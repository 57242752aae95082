#pragma once
// The entries listed for one directory of a results page: the children of
// the node selected in the tree, as (volume address, index) pairs that share
// the address. Rows are read from the store only when they are drawn, and a
// few thousand of them are kept.

#include <QAbstractTableModel>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "app/browse_rows.h"

namespace trovium {
class FoundFileStore;
}

namespace trovium::ui {

class FileListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column { kName = 0, kSize, kCtime, kMtime, kColumnCount };

  explicit FileListModel(FoundFileStore& store, QObject* parent = nullptr);

  // A new listing: the children of `directory` of `address`.
  void List(uint32_t address, uint32_t directory, std::vector<uint32_t> entries);
  // Nothing listed.
  void Clear();
  // Entries appended at the end (the directory grew).
  void Append(const std::vector<uint32_t>& more);
  // The same entries in another order.
  void Reorder(std::vector<uint32_t> entries);
  // Rows read again when they are drawn next (check marks, names).
  void Invalidate();
  // One entry read again.
  void InvalidateEntry(uint32_t entry);

  bool listing() const { return listing_; }
  uint32_t address() const { return address_; }
  uint32_t directory() const { return directory_; }
  const std::vector<uint32_t>& entries() const { return entries_; }
  uint32_t EntryAt(int row) const { return entries_[static_cast<size_t>(row)]; }
  int RowOf(uint32_t entry) const;
  // The row's record, read from the store the first time.
  const app::RowInfo& Info(int row) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  FoundFileStore& store_;
  bool listing_ = false;
  uint32_t address_ = 0;
  uint32_t directory_ = 0;
  std::vector<uint32_t> entries_;
  mutable std::unordered_map<uint32_t, app::RowInfo> rows_;
};

}  // namespace trovium::ui
