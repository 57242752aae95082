/*
 * Presents the store's volume directories as a lazily filled Qt tree model. Each Node is owned by
 * its parent, remembers its row for createIndex, and carries an (address, record) pair that every
 * store query uses. Top-level nodes are volume roots at kRootIndex; subdirectories are listed only
 * on fetchMore, and until then has_dir_child answers hasChildren. Check states are cached per
 * node, with -1 meaning unknown; ChecksChanged, setData and Redraw reset that cache and emit
 * dataChanged so views read the store again. Refresh and RefreshRoot only append newly listed
 * directories.
 */
#include "ui/dir_tree_model.h"

#include <algorithm>
#include <unordered_set>

#include "app/browse_rows.h"
#include "store/store.h"
#include "store/title.h"

namespace trovium::ui {

namespace {

Qt::CheckState ToQt(int check) {
  // kChecked and kPartlyChecked map to their Qt counterparts; any other value shows unchecked.
  return check == kChecked ? Qt::Checked : check == kPartlyChecked ? Qt::PartiallyChecked : Qt::Unchecked;
}

}  // namespace

DirTreeModel::DirTreeModel(FoundFileStore& store, QObject* parent) : QAbstractItemModel(parent), store_(store) {
  // The invisible root holds the volume roots directly, so it never needs fetching.
  root_.fetched = true;
}

DirTreeModel::~DirTreeModel() = default;

std::unique_ptr<DirTreeModel::Node> DirTreeModel::MakeNode(uint32_t address, uint32_t record, Node* parent) const {
  auto n = std::make_unique<Node>();
  n->address = address;
  n->record = record;
  n->parent = parent;
  // row is the append position; a node inserted elsewhere needs its siblings' rows renumbered, as
  // AddRoot does.
  n->row = static_cast<int>(parent->children.size());
  // Computed here and again by Refresh, so hasChildren can answer without listing the directory.
  n->has_dir_child = app::HasDirChild(store_, address, record);
  return n;
}

void DirTreeModel::SetRoots(const std::vector<uint32_t>& addresses) {
  beginResetModel();
  root_.children.clear();
  for (uint32_t a : addresses) root_.children.push_back(MakeNode(a, kRootIndex, &root_));
  endResetModel();
}

void DirTreeModel::AddRoot(uint32_t address) {
  // An address already shown is ignored, so repeated calls add nothing.
  for (const auto& c : root_.children)
    if (c->address == address) return;
  // The found-files volume is always the first root.
  const int row = address == kFoundVolumeIndex ? 0 : RootCount();
  beginInsertRows({}, row, row);
  root_.children.insert(root_.children.begin() + row, MakeNode(address, kRootIndex, &root_));
  // Inserting at 0 shifts the others: with three roots, the new found-files node gets row 3 from
  // MakeNode, and this loop sets rows 0 to 3.
  for (size_t k = 0; k < root_.children.size(); ++k) root_.children[k]->row = static_cast<int>(k);
  endInsertRows();
}

void DirTreeModel::RefreshRoot(uint32_t address) {
  for (const auto& c : root_.children)
    if (c->address == address) {
      // The subtree is re-read first, then the root's label is repainted, since it may show a new
      // file count.
      Refresh(c.get());
      const QModelIndex at = IndexOf(c.get());
      Q_EMIT dataChanged(at, at);
    }
}

void DirTreeModel::Refresh(Node* node) {
  const bool had = node->has_dir_child;
  node->has_dir_child = app::HasDirChild(store_, node->address, node->record);
  // An unfetched node has no child rows to update; only its expander may change.
  if (!node->fetched) {
    if (had != node->has_dir_child) {
      const QModelIndex at = IndexOf(node);
      Q_EMIT dataChanged(at, at);
    }
    return;
  }
  std::unordered_set<uint32_t> known;
  for (const auto& c : node->children) known.insert(c->record);
  std::vector<uint32_t> added;
  // Only records not already listed are appended at the end; existing rows keep their place.
  for (uint32_t r : app::ListChildren(store_, node->address, node->record, true))
    if (!known.count(r)) added.push_back(r);
  if (!added.empty()) {
    const int first = static_cast<int>(node->children.size());
    beginInsertRows(IndexOf(node), first, first + static_cast<int>(added.size()) - 1);
    for (uint32_t r : added) node->children.push_back(MakeNode(node->address, r, node));
    endInsertRows();
  }
  // Recurses into every child, including ones just added, which are unfetched and return early.
  for (const auto& c : node->children) Refresh(c.get());
}

void DirTreeModel::ChecksChanged() {
  for (const auto& c : root_.children) Redraw(c.get());
}

void DirTreeModel::Redraw(Node* node) {
  // -1 makes CheckOf ask the store again.
  node->check = -1;
  if (!node->fetched || node->children.empty()) return;
  for (const auto& c : node->children) c->check = -1;
  // One signal covers the whole contiguous child range; the node itself is repainted after its
  // children are reset.
  Q_EMIT dataChanged(IndexOf(node->children.front().get()), IndexOf(node->children.back().get()),
                     {Qt::CheckStateRole});
  for (const auto& c : node->children) Redraw(c.get());
  const QModelIndex at = IndexOf(node);
  Q_EMIT dataChanged(at, at, {Qt::CheckStateRole});
}

void DirTreeModel::Renamed(uint32_t address, uint32_t record) {
  // Only nodes already created are searched; rows made later read the new name when they are
  // created.
  std::vector<Node*> stack;
  for (const auto& c : root_.children)
    if (c->address == address) stack.push_back(c.get());
  while (!stack.empty()) {
    Node* n = stack.back();
    stack.pop_back();
    if (n->record == record) {
      const QModelIndex at = IndexOf(n);
      Q_EMIT dataChanged(at, at);
    }
    for (const auto& c : n->children) stack.push_back(c.get());
  }
}

QModelIndex DirTreeModel::Reveal(uint32_t address, uint32_t record) {
  Node* at = nullptr;
  for (const auto& c : root_.children)
    if (c->address == address) at = c.get();
  if (!at) return {};
  const std::vector<uint32_t> path = app::EntryPath(store_, address, record);
  // EntryPath must start at the root's record; otherwise the entry is not under this root and an
  // invalid index is returned.
  if (path.empty() || path.front() != at->record) return {};
  for (size_t k = 1; k < path.size(); ++k) {
    const QModelIndex here = IndexOf(at);
    // Each level is fetched on the way down, so the next path step has a node to match.
    if (canFetchMore(here)) fetchMore(here);
    Node* next = nullptr;
    for (const auto& c : at->children)
      if (c->record == path[k]) next = c.get();
    // A path step missing from the listed children ends the search with an invalid index.
    if (!next) return {};
    at = next;
  }
  return IndexOf(at);
}

uint32_t DirTreeModel::AddressOf(const QModelIndex& index) const {
  const Node* n = NodeOf(index);
  return n ? n->address : 0;
}

uint32_t DirTreeModel::RecordOf(const QModelIndex& index) const {
  const Node* n = NodeOf(index);
  return n ? n->record : 0;
}

DirTreeModel::Node* DirTreeModel::NodeOf(const QModelIndex& index) const {
  return index.isValid() ? static_cast<Node*>(index.internalPointer()) : nullptr;
}

QModelIndex DirTreeModel::IndexOf(const Node* node) const {
  // Null and the invisible root map to the invalid index, which Qt treats as the top level.
  if (!node || node == &root_) return {};
  return createIndex(node->row, 0, const_cast<Node*>(node));
}

QModelIndex DirTreeModel::index(int row, int column, const QModelIndex& parent) const {
  const Node* p = parent.isValid() ? NodeOf(parent) : &root_;
  if (column != 0 || row < 0 || row >= static_cast<int>(p->children.size())) return {};
  return createIndex(row, 0, p->children[static_cast<size_t>(row)].get());
}

QModelIndex DirTreeModel::parent(const QModelIndex& child) const {
  const Node* n = NodeOf(child);
  return n ? IndexOf(n->parent) : QModelIndex();
}

int DirTreeModel::rowCount(const QModelIndex& parent) const {
  if (parent.column() > 0) return 0;
  const Node* p = parent.isValid() ? NodeOf(parent) : &root_;
  return static_cast<int>(p->children.size());
}

int DirTreeModel::columnCount(const QModelIndex&) const { return 1; }

bool DirTreeModel::hasChildren(const QModelIndex& parent) const {
  const Node* p = parent.isValid() ? NodeOf(parent) : &root_;
  // Before fetching, the stored has_dir_child decides whether an expander is drawn.
  return p->fetched ? !p->children.empty() : p->has_dir_child;
}

bool DirTreeModel::canFetchMore(const QModelIndex& parent) const {
  const Node* p = NodeOf(parent);
  return p && !p->fetched && p->has_dir_child;
}

void DirTreeModel::fetchMore(const QModelIndex& parent) {
  Node* p = NodeOf(parent);
  if (!p || p->fetched) return;
  // Marked fetched before listing, so an empty listing is not retried and hasChildren then reports
  // no children.
  p->fetched = true;
  const std::vector<uint32_t> kids = app::ListChildren(store_, p->address, p->record, true);
  if (kids.empty()) return;
  beginInsertRows(parent, 0, static_cast<int>(kids.size()) - 1);
  for (uint32_t r : kids) p->children.push_back(MakeNode(p->address, r, p));
  endInsertRows();
}

QString DirTreeModel::Label(const Node* node) const {
  if (node->parent == &root_) {
    // Top-level rows show the volume's title; views add their shown file count from a header copy.
    QString title = QString::fromStdString(store_.Title(node->address));
    if (app::IsViewAddress(node->address)) {
      VolumeRecord header;
      if (store_.CopyVolumeHeader(node->address, header))
        title += QStringLiteral(" (%1个文件)").arg(header.shown_file_count);
    }
    return title;
  }
  const app::RowInfo row = app::ReadRow(store_, node->address, node->record);
  FileRecord r;
  // A temporary record carrying only the name and file count lets DirectoryRowText format the row.
  r.name = row.name;
  r.subtree_file_count = row.files;
  return QString::fromStdString(DirectoryRowText(r));
}

int DirTreeModel::CheckOf(const Node* node) const {
  if (node->check < 0) {
    // The result is cached in the node; view addresses use their own check-state lookup.
    if (app::IsViewAddress(node->address)) node->check = app::ViewCheckState(store_, node->address, node->record);
    else node->check = store_.CheckState(node->address, node->record);
  }
  return node->check;
}

QVariant DirTreeModel::data(const QModelIndex& index, int role) const {
  const Node* n = NodeOf(index);
  if (!n) return {};
  switch (role) {
    case Qt::DisplayRole:
      return Label(n);
    case kNameRole:
      return QString::fromStdString(app::ReadRow(store_, n->address, n->record).name);
    case Qt::CheckStateRole:
      return ToQt(CheckOf(n));
    default:
      return {};
  }
}

bool DirTreeModel::setData(const QModelIndex& index, const QVariant&, int role) {
  Node* n = NodeOf(index);
  if (!n || role != Qt::CheckStateRole) return false;
  // The value passed is ignored: ToggleEntry flips the entry's state in the store, and on false
  // the model stays untouched.
  if (!app::ToggleEntry(store_, n->address, n->record)) return false;
  // The store's 1225 redraws everything later; this node at once.
  n->check = -1;
  Q_EMIT dataChanged(index, index, {Qt::CheckStateRole});
  return true;
}

Qt::ItemFlags DirTreeModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

}  // namespace trovium::ui
