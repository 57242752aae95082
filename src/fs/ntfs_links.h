#pragma once
// The names of an NTFS file: every $FILE_NAME is a link (a hard link when
// there are several), except a DOS short name, which is the twin of a Win32
// name of the same link. The listing shows the file under each link.

#include <cstdint>
#include <string>
#include <vector>

#include "core/byte_view.h"
#include "store/volume_record.h"

namespace trovium {

struct NtfsLink {
  uint32_t parent = 0;      // low 32 bits of the parent reference
  uint8_t name_space = 0;   // 0 POSIX, 1 Win32, 3 Win32 and DOS
  std::string name;         // UTF-8
};

// Appends the links of the record's $FILE_NAME attributes, in record order,
// leaving out DOS names and names that do not fit their attribute.
void CollectNtfsLinks(ByteView record, std::vector<NtfsLink>& links);

// The link a record is shown under: the first one, replaced by any later
// Win32 name (as the record parser chooses). -1 when there is none.
int PrimaryNtfsLink(const std::vector<NtfsLink>& links);

// Inserts a copy of `shown` (already inserted at its own index) for every
// other link, each with its own parent and name and the same data, at indices
// from `next` on (advanced) below `end`. Directories and "$" names get no
// copies; a link equal to one already placed is placed once. Returns how many
// were inserted.
uint32_t InsertNtfsExtraLinks(VolumeRecord& v, const FileRecord& shown, const std::vector<NtfsLink>& links,
                              uint32_t& next, uint32_t end);

}  // namespace trovium
