#pragma once
// Volumes of a store and their files as JSON, in the schema of `ls --json`
// (docs/json.md): `ls` writes its volumes with it and `scan` the volumes its
// post-scan processing made, "找到的文件" among them. Written record by
// record: a volume of a million files is never held as a JSON tree.

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <ostream>
#include <vector>

#include "listing_walk.h"
#include "path_glob.h"
#include "store/store.h"
#include "store/volume_record.h"

namespace trovium::cli {

// Name of a file system kind: FAT16, FAT32, exFAT, NTFS, FatDir and ExfatDir
// (volumes of loose directory sectors); empty for others ("找到的文件").
const char* FsName(int32_t kind);

// {"sectors", "mft_records", "folders"} of a volume's read errors.
nlohmann::ordered_json VolumeErrorsJson(const VolumeReadErrors& e);

// What a listing shows and in which order: with `filtered`, only files the
// store's filter passed (and the folders leading to them); each folder's
// entries by `sort`.
struct ListingChoice {
  bool filtered = false;
  SortKey sort = kSortNone;
  bool ascending = true;
};

// The children order of a choice for a volume's walk; none for kSortNone.
ChildOrder SortedChildren(const VolumeRecord& v, const ListingChoice& choice);

// The volumes at the store addresses `addresses`, in that order, as the JSON
// array "[...]" of `volumes` (ls schema); with `globs`, only what --path
// selects of each.
void WriteVolumesJson(std::ostream& out, const FoundFileStore& store, const std::vector<uint32_t>& addresses,
                      const std::vector<PathGlob>& globs, const ListingChoice& choice = {});

// "00  按文件类型分类     (12个文件)": a view's number, name and file count.
std::string ViewTitle(const FoundFileStore& store, ViewKind kind);

// A row of a view: a folder (year, month, day; category, type) or a file.
struct ViewRow {
  uint32_t node = 0, parent = 0;  // the view's node numbers
  std::string path;               // the names of the view's folders and the file's, joined by '/'
  int depth = 0;
  FileRecord record;              // a folder's name and state, or the file's record
  uint32_t volume = 0;            // files: store address of the volume, its record and path there
  uint32_t volume_record = 0;
  std::string volume_path;
  int32_t fs_kind = 0;
};

// Depth first from the view's root, as Walk goes through a volume.
void WalkView(const FoundFileStore& store, ViewKind kind, const ListingChoice& choice,
              const std::function<void(const ViewRow&)>& visit);

// The view as the JSON array of `volumes` with one entry (ls schema).
void WriteViewJson(std::ostream& out, const FoundFileStore& store, ViewKind kind, const ListingChoice& choice);

}  // namespace trovium::cli
