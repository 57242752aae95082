#pragma once
// What the results browser shows of an entry, for real volumes and for the
// classification views alike. An entry is a (volume address, index) pair:
// a record of a real volume, or a node of a view (kViewAddressBit | kind)
// that stands for a template directory or a real file.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "store/store.h"

namespace trovium::app {

struct RowInfo {
  bool valid = false;
  std::string name;
  uint64_t size = 0;
  PackedTime ctime = 0;
  PackedTime mtime = 0;
  bool is_dir = false;
  uint32_t files = 0;           // subtree_file_count
  uint16_t check = kUnchecked;  // for a view directory: see ViewCheckState
  uint32_t real_volume = 0;     // the record shown: a real volume, or a template volume
  uint32_t real_record = 0;
};

inline bool IsViewAddress(uint32_t address) { return (address & kViewAddressBit) != 0; }

// The entry's record, its fields copied (never its children).
RowInfo ReadRow(const FoundFileStore& store, uint32_t address, uint32_t index);

// The usable children of an entry in child order; with `with_children_only`
// only those that have children of their own (the tree's nodes).
std::vector<uint32_t> ListChildren(const FoundFileStore& store, uint32_t address, uint32_t index,
                                   bool with_children_only);

// How many children the entry has, usable or not (cheap: no list is made).
uint64_t ChildCount(const FoundFileStore& store, uint32_t address, uint32_t index);

// Whether the entry has a child that has children of its own.
bool HasDirChild(const FoundFileStore& store, uint32_t address, uint32_t index);

// The entries from the root (first) down to `index` (last).
std::vector<uint32_t> EntryPath(const FoundFileStore& store, uint32_t address, uint32_t index);

// The real files a view node stands for (itself, or every file below it).
std::vector<std::pair<uint32_t, uint32_t>> ViewFileRefs(const FoundFileStore& store, uint32_t view_address,
                                                        uint32_t node);

// A view directory's check state, gathered from the real files below it:
// checked when all are, unchecked when none is, partly checked otherwise.
uint16_t ViewCheckState(const FoundFileStore& store, uint32_t view_address, uint32_t node);

// A click on an entry's check box: a real record toggles in the store; a
// view node makes every real file below it checked, or unchecked when all
// were checked. False when nothing could change.
bool ToggleEntry(FoundFileStore& store, uint32_t address, uint32_t index);

}  // namespace trovium::app

namespace trovium::app {

// The position in `entries` (children of one directory of `address`, in
// child order) of the first file whose name IsPictureName; -1 when none.
int64_t FirstPictureEntry(const FoundFileStore& store, uint32_t address, const std::vector<uint32_t>& entries);

}  // namespace trovium::app
