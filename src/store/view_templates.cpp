// The template volumes of the classification views: a directory per
// category and file type, and a directory per year, month and day.

#include <cstdio>

#include "content/file_type_table.h"
#include "store/class_views.h"

namespace trovium {

namespace {

// Overwrites the record at index, which must already exist, and links it to parent by index.
void AddTemplateDir(VolumeRecord& v, uint32_t index, uint32_t parent, std::string name) {
  FileRecord& r = v.files[index];
  r.index = index;
  r.parent = parent;
  r.name = std::move(name);
  r.set_state(kStateDir);
}

}  // namespace

VolumeRecord BuildTypeTemplate() {
  VolumeRecord v;
  AddBaseRecords(v);
  if (v.files.size() < kTypeViewReserved) v.files.resize(kTypeViewReserved);
  const FileTypeTable& types = build_file_type_table();
  // Each category directory sits at its category id, under the root.
  for (uint32_t id = kFirstShownCategory; id < kFileTypeCategoryCount && id < types.categories.size(); ++id)
    AddTemplateDir(v, id, kRootIndex, types.categories[id].name);
  for (uint32_t code = kFirstFileTypeCode; code <= kLastFileTypeCode && code < types.rows.size(); ++code) {
    const FileTypeRow& row = types.rows[code];
    if (row.code != code || row.category < kFirstShownCategory || row.category >= kFileTypeCategoryCount) continue;
    // Each type directory sits at its type code, under its category's directory. Rows that are
    // inconsistent or not shown are left as empty records.
    AddTemplateDir(v, code, row.category, row.description);
  }
  // file_count covers the whole reserved range, including records never filled.
  v.file_count = kTypeViewReserved;
  return v;
}

VolumeRecord BuildTimeTemplate() {
  VolumeRecord v;
  AddBaseRecords(v);
  v.files.resize(kTimeViewReserved);
  char name[16];
  // A year directory sits at the index equal to the year itself.
  for (uint32_t y = kFirstTemplateYear; y <= kLastTemplateYear; ++y) {
    std::snprintf(name, sizeof name, "%u年", y);
    AddTemplateDir(v, y, kRootIndex, name);
    for (uint32_t m = 1; m <= 12; ++m) {
      // Months are numbered consecutively from the first year on. With m = 3 in the second year,
      // month is kFirstMonthIndex + 14.
      const uint32_t month = kFirstMonthIndex + (y - kFirstTemplateYear) * 12 + (m - 1);
      std::snprintf(name, sizeof name, "%02u月", m);
      AddTemplateDir(v, month, y, name);
      for (uint32_t d = 1; d <= 31; ++d) {
        std::snprintf(name, sizeof name, "%02u日", d);
        // Every month gets 31 days. Day 5 of that month sits at kFirstDayIndex + 14 * 31 + 4.
        AddTemplateDir(v, kFirstDayIndex + (month - kFirstMonthIndex) * 31 + (d - 1), month, name);
      }
    }
  }
  v.file_count = kTimeViewReserved;
  return v;
}

}  // namespace trovium
