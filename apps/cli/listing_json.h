#pragma once
// Volumes of a store and their files as JSON, in the schema of `ls --json`
// (docs/json.md): `ls` writes its volumes with it and `scan` the volumes its
// post-scan processing made, "找到的文件" among them. Written record by
// record: a volume of a million files is never held as a JSON tree.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <ostream>
#include <vector>

#include "path_glob.h"
#include "store/store.h"
#include "store/volume_record.h"

namespace trovium::cli {

// Name of a file system kind: FAT16, FAT32, exFAT, NTFS, FatDir and ExfatDir
// (volumes of loose directory sectors); empty for others ("找到的文件").
const char* FsName(int32_t kind);

// {"sectors", "mft_records", "folders"} of a volume's read errors.
nlohmann::ordered_json VolumeErrorsJson(const VolumeReadErrors& e);

// The volumes at the store addresses `addresses`, in that order, as the JSON
// array "[...]" of `volumes` (ls schema); with `globs`, only what --path
// selects of each.
void WriteVolumesJson(std::ostream& out, const FoundFileStore& store, const std::vector<uint32_t>& addresses,
                      const std::vector<PathGlob>& globs);

}  // namespace trovium::cli
