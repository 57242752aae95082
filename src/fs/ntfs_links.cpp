/*
 * Turns a record's $FILE_NAME attributes into links, picks the link a file is listed under, and
 * inserts a copy of the listed FileRecord for each other distinct link. CollectNtfsLinks feeds
 * both PrimaryNtfsLink and InsertNtfsExtraLinks. InsertNtfsExtraLinks expects the shown record to
 * be inserted already.
 */
#include "fs/ntfs_links.h"

#include <algorithm>

#include "fs/ntfs_attribute.h"
#include "fs/ntfs_record.h"

namespace trovium {

void CollectNtfsLinks(ByteView record, std::vector<NtfsLink>& links) {
  NtfsAttributeWalk walk(record);
  NtfsAttribute a;
  while (walk.Next(a)) {
    if (a.type != kNtfsFileName) continue;
    const ByteView v = a.value();
    if (v.size() < kNtfsFileNameHeader) continue;
    // Offset 64 holds the name length in UTF-16 units and offset 65 its namespace. When 2 * chars
    // bytes do not fit after the header, units is empty and the link is dropped.
    const size_t chars = v.u8_or0(64);
    const uint8_t ns = v.u8_or0(65);
    const ByteView units = v.sub(kNtfsFileNameHeader, 2 * chars);
    if (chars == 0 || units.empty() || ns == kNtfsNamespaceDos) continue;
    NtfsLink link;
    link.parent = v.le32_or0(0);
    link.name_space = ns;
    AppendNtfsName(link.name, units);  // as the record parser decodes the name shown
    links.push_back(std::move(link));
  }
}

int PrimaryNtfsLink(const std::vector<NtfsLink>& links) {
  int shown = -1;
  for (size_t i = 0; i < links.size(); ++i) {
    // Any later link that is not POSIX replaces the choice, and a POSIX link is taken only while
    // nothing is chosen. So for POSIX then Win32 the Win32 name wins, and for Win32 then POSIX the
    // Win32 name stays.
    if (links[i].name_space == kNtfsNamespacePosix && shown >= 0) continue;  // a POSIX name only fills a gap
    shown = static_cast<int>(i);
  }
  return shown;
}

uint32_t InsertNtfsExtraLinks(VolumeRecord& v, const FileRecord& shown, const std::vector<NtfsLink>& links,
                              uint32_t& next, uint32_t end) {
  if (shown.is_dir() || links.size() < 2) return 0;
  uint32_t inserted = 0;
  std::vector<const NtfsLink*> placed;
  for (const NtfsLink& link : links) {
    if (link.name.empty() || link.name[0] == '$') continue;
    if (link.parent == shown.parent && link.name == shown.name) continue;
    const bool again = std::any_of(placed.begin(), placed.end(), [&](const NtfsLink* p) {
      return p->parent == link.parent && p->name == link.name;
    });
    // next advances only for copies that were actually inserted, so a failed InsertRecord leaves
    // its index for the next link. Once next reaches end, the remaining links are dropped.
    if (again || next >= end) continue;
    FileRecord copy = shown;
    copy.index = next;
    copy.parent = link.parent;
    copy.name = link.name;
    copy.children.clear();
    if (InsertRecord(v, copy, false) == 0) continue;
    placed.push_back(&link);
    ++next;
    ++inserted;
  }
  return inserted;
}

}  // namespace trovium
