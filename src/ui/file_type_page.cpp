/*
 * Builds a checkable tree of file-type categories and their types from private copies of the
 * table, then writes the ticks back. The constructor copies the categories and rows, adds one
 * top-level node for each category id from kFirstShownCategory upward, and under it the codes
 * whose row names that category. Each node carries its id or code under kIdRole. CategoryItem and
 * TypeItem find nodes by that stored number, and Store uses the same number to write the check
 * states into the copies before calling write_back_file_type_selection.
 */
#include "ui/file_type_page.h"

#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace trovium::ui {
namespace {

// Categories and types both keep their number in this role, and the lookups and Store read it back
// with toUInt, so every reader and writer must use the same role.
constexpr int kIdRole = Qt::UserRole;

// Any nonzero value counts as ticked; only zero gives Unchecked.
Qt::CheckState StateOf(uint32_t selected) { return selected != 0 ? Qt::Checked : Qt::Unchecked; }

// Description, three spaces, then the extension list in parentheses: "Pictures" and "jpg;png" give
// "Pictures   (jpg;png)".
QString TypeLabel(const FileTypeRow& row) {
  return QString::fromStdString(row.description + "   (" + row.extension_list + ")");
}

}  // namespace

CFileTypePage::CFileTypePage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("fileTypePage"));
  copy_file_type_categories(categories_, true);
  copy_file_type_rows(rows_, true);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  tree_ = new QTreeWidget(this);
  tree_->setObjectName(QStringLiteral("fileTypeTree"));
  tree_->setHeaderHidden(true);
  tree_->setColumnCount(1);
  tree_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  tree_->header()->setStretchLastSection(false);
  layout->addWidget(tree_);

  // Two bounds guard the index: the id stops at kFileTypeCategoryCount and also at the copy's
  // size, so a shorter table shows fewer categories instead of reading past the vector.
  for (uint32_t id = kFirstShownCategory; id < kFileTypeCategoryCount && id < categories_.size(); ++id) {
    const FileTypeCategory& category = categories_[id];
    auto* node = new QTreeWidgetItem(tree_, {QString::fromStdString(category.name)});
    node->setData(0, kIdRole, id);
    // A category without shown types keeps its own tick; otherwise Qt derives
    // its state from its types (partly checked when they differ) and hands a
    // click on it down to every type.
    node->setFlags(node->flags() | Qt::ItemIsUserCheckable);
    node->setCheckState(0, StateOf(category.selected));
    // Codes already placed under this node, so a code listed twice in one category gets only one
    // child.
    std::vector<uint32_t> shown;
    for (uint32_t code : category.codes) {
      // A code added to two categories (html) belongs to the one its row names.
      if (code < kFirstFileTypeCode || code > kLastFileTypeCode || code >= rows_.size()) continue;
      if (rows_[code].category != id || std::find(shown.begin(), shown.end(), code) != shown.end()) continue;
      shown.push_back(code);
      auto* type = new QTreeWidgetItem(node, {TypeLabel(rows_[code])});
      type->setData(0, kIdRole, code);
      type->setFlags(type->flags() | Qt::ItemIsUserCheckable);
      type->setCheckState(0, StateOf(rows_[code].selected));
    }
    if (node->childCount() > 0) node->setFlags(node->flags() | Qt::ItemIsAutoTristate);
  }
}

// Searches the top-level nodes by their stored id. An id with no node returns null, for example
// one below kFirstShownCategory.
QTreeWidgetItem* CFileTypePage::CategoryItem(uint32_t id) const {
  for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* node = tree_->topLevelItem(i);
    if (node->data(0, kIdRole).toUInt() == id) return node;
  }
  return nullptr;
}

// Compares only the children of each category, so a category node never matches, even when its id
// equals the code.
QTreeWidgetItem* CFileTypePage::TypeItem(uint32_t code) const {
  for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* node = tree_->topLevelItem(i);
    for (int j = 0; j < node->childCount(); ++j)
      if (node->child(j)->data(0, kIdRole).toUInt() == code) return node->child(j);
  }
  return nullptr;
}

// The stored numbers came from valid indices in the constructor, so indexing the copies with them
// stays in range. A type counts as selected only when it is fully Checked.
void CFileTypePage::Store() {
  for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* node = tree_->topLevelItem(i);
    // A partly checked category still keeps some of its types.
    categories_[node->data(0, kIdRole).toUInt()].selected = node->checkState(0) != Qt::Unchecked ? 1 : 0;
    for (int j = 0; j < node->childCount(); ++j) {
      QTreeWidgetItem* type = node->child(j);
      rows_[type->data(0, kIdRole).toUInt()].selected = type->checkState(0) == Qt::Checked ? 1 : 0;
    }
  }
  // Categories and rows that have no node keep the values copied at construction, and they are
  // written back unchanged.
  write_back_file_type_selection(categories_, rows_);
}

}  // namespace trovium::ui
