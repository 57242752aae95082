#pragma once
// The tree of a results page: volume roots (or a view's root) and below
// them only the entries that have children of their own. Children are read
// from the store when a node is expanded; check boxes toggle in the store.

#include <QAbstractItemModel>
#include <cstdint>
#include <memory>
#include <vector>

namespace trovium {
class FoundFileStore;
}

namespace trovium::ui {

class DirTreeModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  // The entry's own name (without the file count).
  static constexpr int kNameRole = Qt::UserRole + 1;

  explicit DirTreeModel(FoundFileStore& store, QObject* parent = nullptr);
  ~DirTreeModel() override;

  // Every node removed; one root per address (a volume, or a view reference).
  void SetRoots(const std::vector<uint32_t>& addresses);
  // A root added at the end unless it is there.
  void AddRoot(uint32_t address);
  // The root's title read again, and new children appended below every
  // node already expanded under it.
  void RefreshRoot(uint32_t address);
  // Check marks changed: every node already read is drawn again.
  void ChecksChanged();
  // A record took a new name.
  void Renamed(uint32_t address, uint32_t record);
  // The node of an entry, its ancestors read on the way; invalid when the
  // entry is not in the tree.
  QModelIndex Reveal(uint32_t address, uint32_t record);

  uint32_t AddressOf(const QModelIndex& index) const;
  uint32_t RecordOf(const QModelIndex& index) const;
  int RootCount() const { return static_cast<int>(root_.children.size()); }

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  bool hasChildren(const QModelIndex& parent = {}) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  struct Node {
    uint32_t address = 0;
    uint32_t record = 0;
    Node* parent = nullptr;
    int row = 0;
    bool fetched = false;
    bool has_dir_child = false;
    mutable int check = -1;  // -1: not read yet
    std::vector<std::unique_ptr<Node>> children;
  };

  Node* NodeOf(const QModelIndex& index) const;
  QModelIndex IndexOf(const Node* node) const;
  std::unique_ptr<Node> MakeNode(uint32_t address, uint32_t record, Node* parent) const;
  void Refresh(Node* node);
  void Redraw(Node* node);
  QString Label(const Node* node) const;
  int CheckOf(const Node* node) const;

  FoundFileStore& store_;
  Node root_;
};

}  // namespace trovium::ui
