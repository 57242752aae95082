#pragma once
// The found-file store as a plain tree: volumes, then their directories and
// files, with a check box per row. Children are read from the store only
// when a row is expanded; the rows shown are refreshed when the store says
// it changed.

#include <QAbstractItemModel>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace trovium {
class FoundFileStore;
}

namespace trovium::ui {

class StoreTreeModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  enum Column { kName = 0, kSize, kState, kColumnCount };

  explicit StoreTreeModel(FoundFileStore& store, QObject* parent = nullptr);
  ~StoreTreeModel() override;

  // Everything read again (a new scan, the volumes loaded after it).
  void Reload();
  // Volumes were added, or the found-files volume got files: new top rows,
  // and the expanded rows read again where their children changed.
  void StoreGrew();
  // Check marks changed somewhere: every row shown is redrawn.
  void ChecksChanged();

  // The volume address and record index of a row (the volume's root record
  // for a volume row).
  uint32_t AddressOf(const QModelIndex& index) const;
  uint32_t RecordOf(const QModelIndex& index) const;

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
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  struct Node {
    uint32_t address = 0;
    uint32_t record = 0;
    Node* parent = nullptr;
    int row = 0;
    bool fetched = false;
    bool has_children = false;
    bool is_dir = true;
    bool deleted = false;
    uint64_t size = 0;
    std::string name;
    std::vector<std::unique_ptr<Node>> children;
  };

  Node* NodeOf(const QModelIndex& index) const;
  QModelIndex IndexOf(const Node* node, int column = 0) const;
  std::unique_ptr<Node> MakeVolumeNode(uint32_t address) const;
  std::unique_ptr<Node> MakeRecordNode(uint32_t address, uint32_t record) const;
  std::vector<uint32_t> ChildRecords(const Node* node) const;
  std::vector<uint32_t> TopAddresses() const;
  void Refresh(Node* node);
  void RedrawFetched(Node* node);

  FoundFileStore& store_;
  Node root_;
};

}  // namespace trovium::ui
