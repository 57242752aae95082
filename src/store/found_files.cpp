/*
 * Builds and fills the found-files volume. EmptyFoundVolume makes a kFsFound volume with the base
 * records and raises file_count to at least kFirstFoundFileIndex. InsertFoundFile puts each file
 * under a category folder and a type folder, both kept at the index equal to their id and made on
 * first use.
 */
#include "store/found_files.h"

#include <algorithm>

#include "content/file_type_table.h"

namespace trovium {

VolumeRecord EmptyFoundVolume(const std::string& label, const std::string& device_path, uint64_t view_start) {
  VolumeRecord v;
  v.fs_kind = kFsFound;
  v.label = label;
  v.display_name = label;
  v.device_path = device_path;
  v.view_start = view_start;
  AddBaseRecords(v);
  v.file_count = std::max(v.file_count, kFirstFoundFileIndex);
  return v;
}

uint32_t InsertFoundFile(VolumeRecord& v, FileRecord r, uint32_t code) {
  const FileTypeTable& types = build_file_type_table();
  // The code must lie in the type range, own its table row and belong to a shown category;
  // otherwise nothing is inserted and 0 is returned.
  if (code < kFirstFileTypeCode || code > kLastFileTypeCode || types.rows[code].code != code) return 0;
  const uint32_t category = types.rows[code].category;
  if (category < kFirstShownCategory || category >= kFileTypeCategoryCount) return 0;
  auto ensure_dir = [&v](uint32_t at, uint32_t parent, const std::string& name) {
    if (IsValidRecord(v, at)) return true;
    FileRecord dir;
    dir.index = at;
    dir.parent = parent;
    dir.name = name;
    dir.set_state(kStateDir);
    return InsertRecord(v, dir, true) != 0;
  };
  if (!ensure_dir(category, kRootIndex, types.categories[category].name)) return 0;
  if (!ensure_dir(code, category, types.rows[code].description)) return 0;
  // The new file goes at the current end, never below kFirstFoundFileIndex, so it cannot take a
  // folder's slot.
  r.index = std::max(v.file_count, kFirstFoundFileIndex);
  r.parent = code;
  r.type_code = static_cast<uint8_t>(code);
  return InsertRecord(v, r, true);
}

}  // namespace trovium
