/*
 * Presents the FoundFileStore as a lazily filled Qt tree model. A root Node holds one node per
 * top-level volume, and each node caches its address/record pair, display fields and children. A
 * node's children are read from the store only when the view calls fetchMore; until then the
 * has_children flag answers hasChildren. StoreGrew re-reads the volume list and refreshes fetched
 * nodes, using insert signals when rows were only appended and a removal or reset otherwise.
 * ChecksChanged re-emits check state for the shown rows. Index internal pointers are Node
 * pointers, so nodes are deleted only between begin/end reset or remove calls.
 */
#include "ui/store_tree_model.h"

#include <QApplication>
#include <QStyle>

#include "core/size_text.h"
#include "store/store.h"

namespace trovium::ui {

StoreTreeModel::StoreTreeModel(FoundFileStore& store, QObject* parent) : QAbstractItemModel(parent), store_(store) {
  Reload();
}

StoreTreeModel::~StoreTreeModel() = default;

// Real volumes from kFirstRealVolume up are listed when they have a root record. The found-files
// volume is added last, and only when it has children.
std::vector<uint32_t> StoreTreeModel::TopAddresses() const {
  std::vector<uint32_t> out;
  const uint32_t count = store_.VolumeCount();
  for (uint32_t a = kFirstRealVolume; a < count; ++a)
    if (store_.Record(a, kRootIndex)) out.push_back(a);
  if (count > kFoundVolumeIndex && !store_.Children(kFoundVolumeIndex, kRootIndex, false).empty())
    out.push_back(kFoundVolumeIndex);
  return out;
}

// The caller sets parent and row, since they depend on where the node is placed.
std::unique_ptr<StoreTreeModel::Node> StoreTreeModel::MakeVolumeNode(uint32_t address) const {
  auto n = std::make_unique<Node>();
  n->address = address;
  n->record = kRootIndex;
  n->name = store_.Title(address);
  n->has_children = !store_.Children(address, kRootIndex, false).empty();
  return n;
}

// When the store has no such record, only address and record are set; the name stays empty and the
// node shows no children.
std::unique_ptr<StoreTreeModel::Node> StoreTreeModel::MakeRecordNode(uint32_t address, uint32_t record) const {
  auto n = std::make_unique<Node>();
  n->address = address;
  n->record = record;
  if (std::optional<FileRecord> r = store_.Record(address, record)) {
    n->name = r->name;
    n->size = r->size;
    n->is_dir = r->is_dir();
    n->deleted = r->is_deleted();
    n->has_children = !r->children.empty();
  }
  return n;
}

std::vector<uint32_t> StoreTreeModel::ChildRecords(const Node* node) const {
  return store_.Children(node->address, node->record, false);
}

// A reset drops every fetched subtree, so all volumes come back unexpanded.
void StoreTreeModel::Reload() {
  beginResetModel();
  root_.children.clear();
  root_.fetched = true;
  int row = 0;
  for (uint32_t a : TopAddresses()) {
    auto n = MakeVolumeNode(a);
    n->parent = &root_;
    n->row = row++;
    root_.children.push_back(std::move(n));
  }
  endResetModel();
}

// For example, shown [2,3] and top [2,3,5] inserts one row at 2, while top [2,5] forces a Reload.
// Fetched nodes are refreshed even when the volume list has not changed.
void StoreTreeModel::StoreGrew() {
  const std::vector<uint32_t> top = TopAddresses();
  std::vector<uint32_t> shown;
  for (const auto& n : root_.children) shown.push_back(n->address);
  if (top != shown) {
    // New volumes come in address order, so only a changed order needs a reset.
    const bool prefix = shown.size() <= top.size() && std::equal(shown.begin(), shown.end(), top.begin());
    if (!prefix) {
      Reload();
      return;
    }
    beginInsertRows({}, static_cast<int>(shown.size()), static_cast<int>(top.size()) - 1);
    for (size_t i = shown.size(); i < top.size(); ++i) {
      auto n = MakeVolumeNode(top[i]);
      n->parent = &root_;
      n->row = static_cast<int>(i);
      root_.children.push_back(std::move(n));
    }
    endInsertRows();
  }
  for (const auto& n : root_.children) Refresh(n.get());
}

// Reads the children of a fetched row again: new ones at the end are
// inserted; any other change replaces the row's children.
void StoreTreeModel::Refresh(Node* node) {
  // An unfetched node keeps no rows, so only its expand flag is updated, and a row change is
  // signalled only when that flag flips.
  if (!node->fetched) {
    const bool had = node->has_children;
    node->has_children = !ChildRecords(node).empty();
    if (had != node->has_children) {
      const QModelIndex i = IndexOf(node);
      Q_EMIT dataChanged(i, i);
    }
    return;
  }
  const std::vector<uint32_t> now = ChildRecords(node);
  const QModelIndex parent_index = IndexOf(node);
  // For example, children [7,9] with now [7,9,12] keeps 7 and 9, refreshes them and appends 12 at
  // row 2. With now [9,12], all rows are removed and both are inserted anew.
  bool prefix = node->children.size() <= now.size();
  for (size_t i = 0; prefix && i < node->children.size(); ++i) prefix = node->children[i]->record == now[i];
  if (!prefix) {
    if (!node->children.empty()) {
      beginRemoveRows(parent_index, 0, static_cast<int>(node->children.size()) - 1);
      node->children.clear();
      endRemoveRows();
    }
  } else {
    for (const auto& c : node->children) Refresh(c.get());
  }
  // After a removal the child list is empty, so this inserts the whole of `now`.
  if (now.size() > node->children.size()) {
    const size_t first = node->children.size();
    beginInsertRows(parent_index, static_cast<int>(first), static_cast<int>(now.size()) - 1);
    for (size_t i = first; i < now.size(); ++i) {
      auto c = MakeRecordNode(node->address, now[i]);
      c->parent = node;
      c->row = static_cast<int>(i);
      node->children.push_back(std::move(c));
    }
    endInsertRows();
  }
  node->has_children = !node->children.empty();
}

void StoreTreeModel::ChecksChanged() {
  for (const auto& n : root_.children) RedrawFetched(n.get());
}

// Signals the node's own row, then one range over its children, and goes down only into fetched
// children, because unfetched subtrees have no rows in the view.
void StoreTreeModel::RedrawFetched(Node* node) {
  const QModelIndex i = IndexOf(node);
  Q_EMIT dataChanged(i, i, {Qt::CheckStateRole});
  if (!node->fetched || node->children.empty()) return;
  Q_EMIT dataChanged(IndexOf(node->children.front().get()), IndexOf(node->children.back().get()),
                   {Qt::CheckStateRole});
  for (const auto& c : node->children)
    if (c->fetched) RedrawFetched(c.get());
}

// An invalid index stands for the root.
StoreTreeModel::Node* StoreTreeModel::NodeOf(const QModelIndex& index) const {
  return index.isValid() ? static_cast<Node*>(index.internalPointer()) : const_cast<Node*>(&root_);
}

QModelIndex StoreTreeModel::IndexOf(const Node* node, int column) const {
  if (node == &root_ || node == nullptr) return {};
  return createIndex(node->row, column, const_cast<Node*>(node));
}

uint32_t StoreTreeModel::AddressOf(const QModelIndex& index) const { return NodeOf(index)->address; }
uint32_t StoreTreeModel::RecordOf(const QModelIndex& index) const { return NodeOf(index)->record; }

QModelIndex StoreTreeModel::index(int row, int column, const QModelIndex& parent) const {
  const Node* p = NodeOf(parent);
  // Out-of-range rows or columns give an invalid index instead of reading past the child list.
  if (row < 0 || column < 0 || column >= kColumnCount || static_cast<size_t>(row) >= p->children.size()) return {};
  return createIndex(row, column, p->children[static_cast<size_t>(row)].get());
}

QModelIndex StoreTreeModel::parent(const QModelIndex& child) const {
  if (!child.isValid()) return {};
  return IndexOf(NodeOf(child)->parent);
}

int StoreTreeModel::rowCount(const QModelIndex& parent) const {
  // Only column 0 has children, as Qt tree views expect.
  if (parent.isValid() && parent.column() != 0) return 0;
  return static_cast<int>(NodeOf(parent)->children.size());
}

int StoreTreeModel::columnCount(const QModelIndex&) const { return kColumnCount; }

bool StoreTreeModel::hasChildren(const QModelIndex& parent) const {
  const Node* n = NodeOf(parent);
  if (n == &root_) return !root_.children.empty();
  // Before a fetch, the flag cached from the store decides whether an expand arrow is drawn.
  return parent.column() == 0 && (n->fetched ? !n->children.empty() : n->has_children);
}

bool StoreTreeModel::canFetchMore(const QModelIndex& parent) const {
  const Node* n = NodeOf(parent);
  return n != &root_ && !n->fetched && n->has_children;
}

void StoreTreeModel::fetchMore(const QModelIndex& parent) {
  Node* n = NodeOf(parent);
  // A node is marked fetched even when it has no children; children that appear later are inserted
  // by Refresh.
  if (n == &root_ || n->fetched) return;
  n->fetched = true;
  const std::vector<uint32_t> records = ChildRecords(n);
  if (records.empty()) return;
  beginInsertRows(parent, 0, static_cast<int>(records.size()) - 1);
  for (size_t i = 0; i < records.size(); ++i) {
    auto c = MakeRecordNode(n->address, records[i]);
    c->parent = n;
    c->row = static_cast<int>(i);
    n->children.push_back(std::move(c));
  }
  endInsertRows();
}

QVariant StoreTreeModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const Node* n = NodeOf(index);
  // A node directly under the root is a volume, which shows a drive icon and no state text.
  const bool volume = n->parent == &root_;
  switch (role) {
    case Qt::DisplayRole:
      if (index.column() == kName) return QString::fromStdString(n->name);
      // Directories show no size.
      if (index.column() == kSize && !n->is_dir) return QString::fromStdString(FormatBytes(n->size));
      if (index.column() == kState && !volume) return n->deleted ? QStringLiteral("已删除") : QStringLiteral("正常");
      return {};
    case Qt::CheckStateRole:
      if (index.column() != kName) return {};
      switch (store_.CheckState(n->address, n->record)) {
        case kChecked: return Qt::Checked;
        case kPartlyChecked: return Qt::PartiallyChecked;
        default: return Qt::Unchecked;
      }
    case Qt::DecorationRole:
      if (index.column() != kName) return {};
      return QApplication::style()->standardIcon(volume ? QStyle::SP_DriveHDIcon
                                                 : n->is_dir ? QStyle::SP_DirIcon
                                                             : QStyle::SP_FileIcon);
    case Qt::TextAlignmentRole:
      if (index.column() == kSize) return QVariant(Qt::AlignRight | Qt::AlignVCenter);
      return {};
    default:
      return {};
  }
}

bool StoreTreeModel::setData(const QModelIndex& index, const QVariant&, int role) {
  // The value passed in is ignored; only the check column of a valid index can be toggled.
  if (!index.isValid() || role != Qt::CheckStateRole || index.column() != kName) return false;
  const Node* n = NodeOf(index);
  // The store decides the new mark (checked becomes unchecked, anything else
  // checked) and spreads it up and down; its message redraws the rows.
  if (!store_.ToggleCheck(n->address, n->record)) return false;
  ChecksChanged();
  return true;
}

Qt::ItemFlags StoreTreeModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // Only the name column carries a check box.
  if (index.column() == kName) f |= Qt::ItemIsUserCheckable;
  return f;
}

QVariant StoreTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case kName: return QStringLiteral("名称");
    case kSize: return QStringLiteral("大小");
    case kState: return QStringLiteral("状态");
    default: return {};
  }
}

}  // namespace trovium::ui
