#pragma once
// The file-type page of the scan-settings dialog: a tree of the shown
// categories and their types, each with a check box. It works on its own
// copies of the table's categories and rows; Store() hands the ticks back to
// the process-wide table when the dialog is confirmed.

#include <QWidget>
#include <cstdint>
#include <vector>

#include "content/file_type_table.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace trovium::ui {

class CFileTypePage : public QWidget {
  Q_OBJECT
 public:
  explicit CFileTypePage(QWidget* parent = nullptr);

  QTreeWidget* Tree() const { return tree_; }
  // The node of a category (6..12) or of a type (36..171); null when not shown.
  QTreeWidgetItem* CategoryItem(uint32_t id) const;
  QTreeWidgetItem* TypeItem(uint32_t code) const;

  // The ticks of the tree written into the copies and on into the table.
  void Store();

 private:
  QTreeWidget* tree_;
  std::vector<FileTypeCategory> categories_;  // all 13 slots, index = id
  std::vector<FileTypeRow> rows_;             // all 172 slots, index = code
};

}  // namespace trovium::ui
