#pragma once
// The layout of the found-files volume ("找到的文件"): a folder per category
// under the root (index = category id), a folder per file type inside it
// (index = type code), and the files from index 237 on.

#include <cstdint>
#include <string>

#include "store/volume_record.h"

namespace trovium {

// An empty volume of found files named `label`: the root and lost-files
// folders, files to come from index 237 on.
VolumeRecord EmptyFoundVolume(const std::string& label, const std::string& device_path, uint64_t view_start);

// Adds a found file of type `code` under its type's folder, making the
// folders on first use. Its index, or 0 for a code without a shown type or a
// volume that is full.
uint32_t InsertFoundFile(VolumeRecord& v, FileRecord r, uint32_t code);

}  // namespace trovium
