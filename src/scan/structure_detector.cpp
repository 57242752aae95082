/*
 * Classifies single 512-byte sectors as boot sectors, partition tables, NTFS records and index
 * blocks, or FAT and exFAT directory sectors. DetectStructure tries the cheap first-bytes tests in
 * a fixed order and calls the whole-sector directory checks only after their leading bytes match.
 * The exFAT checks walk the sector's sixteen 32-byte entries.
 */
#include "scan/structure_detector.h"

#include "io/sizes.h"

namespace trovium {
namespace {

constexpr size_t kSector = kSectorBytes;

// These are the exFAT file, stream, name and label entry types, in their in-use and high-bit-clear
// (deleted) forms.
bool IsExfatEntryType(uint8_t t) {
  switch (t) {
    case 0x85: case 0x05: case 0xC0: case 0x40: case 0xC1: case 0x41: case 0x83: case 0x03: return true;
    default: return false;
  }
}

// Volume-label entry at `at`: fewer than 16 characters, all nonzero, and
// zeros from the end of the name up to the end of the entry.
bool IsExfatLabelEntry(const ByteView& s, size_t at) {
  if (!s.has(at, 32)) return false;
  uint8_t chars = s.u8_or0(at + 1);
  // The count at byte 1 is at most 15 here, so the name takes at most 30 bytes after byte 2.
  if (chars >= 16) return false;
  for (size_t i = 0; i < chars; ++i) {
    if (s.le16_or0(at + 2 + 2 * i) == 0) return false;
  }
  // For example, 3 characters fill bytes 2 to 7, and bytes 8 to 31 must then all be zero.
  for (size_t b = 2 + 2 * static_cast<size_t>(chars); b < 32; ++b) {
    if (s.u8_or0(at + b) != 0) return false;
  }
  return true;
}

}  // namespace

// Printable ASCII, tab, LF and CR take one byte each, and the eleventh byte is accepted whatever
// its nonzero value, so a pair never reaches past the name.
bool IsFatVolumeLabelName(ByteView name) {
  if (name.size() < 11) return false;
  size_t i = 0;
  while (i < 11) {
    uint8_t b = name.u8_or0(i);
    if (b == 0) return false;
    if ((b >= 0x20 && b <= 0x7E) || b == 0x09 || b == 0x0A || b == 0x0D || i == 10) {
      ++i;
      continue;
    }
    // A double-byte character: the lead byte and the next, read little-endian.
    uint16_t pair = name.le16_or0(i);
    // The test is on the little-endian value, so the second byte weighs most: bytes B0 A1 make
    // 0xA1B0 and pass, while bytes A1 40 make 0x40A1 and fail.
    if (pair < 0xA1A1 || pair > 0xFEFE) return false;
    i += 2;
  }
  return true;
}

bool IsFatRootDirSector(ByteView s) {
  // Byte 11 is the FAT attribute byte, and 0x08 marks a volume label entry.
  if (s.size() < kSector || s.u8_or0(11) != 0x08) return false;
  for (size_t b = 13; b <= 21; ++b) {
    if (s.u8_or0(b) != 0) return false;
  }
  // Together with the earlier loop, this leaves only byte 12 and bytes 22 to 25 free to be
  // nonzero.
  for (size_t b = 26; b <= 31; ++b) {
    if (s.u8_or0(b) != 0) return false;
  }
  return IsFatVolumeLabelName(s.sub(0, 11));
}

bool IsExfatDirSectorFrom(ByteView s, size_t first) {
  if (first >= 16 || s.size() < kSector) return false;
  // A file entry opens a set and its byte 1 gives how many entries follow; a stream entry must
  // come next and then name entries until that count is used up.
  enum { kBetweenSets, kWantStream, kWantName } state = kBetweenSets;
  int remaining = 0;
  int complete_sets = 0;
  for (size_t index = first; index < 16; ++index) {
    const size_t at = index * 32;
    uint8_t type = s.u8_or0(at);
    // A type of zero ends the scan of the directory, so the later entries are not checked.
    if (type == 0) break;
    if (!IsExfatEntryType(type)) return false;
    bool is_label = type == 0x83 || type == 0x03;
    if (is_label && !IsExfatLabelEntry(s, at)) return false;
    switch (state) {
      case kBetweenSets:
        // Outside a set, only a file entry changes the state; label and other valid entries are
        // passed over.
        if (type == 0x85 || type == 0x05) {
          remaining = s.u8_or0(at + 1);
          state = kWantStream;
        }
        break;
      case kWantStream:
        if (type != 0xC0 && type != 0x40) return false;
        --remaining;
        state = kWantName;
        break;
      case kWantName:
        if (type != 0xC1 && type != 0x41) return false;
        // For example, a count of 2 is used up by the stream and one name, which completes one
        // set.
        if (--remaining == 0) {
          ++complete_sets;
          state = kBetweenSets;
        }
        break;
    }
  }
  // A set still open at the sector's end does not fail the test; one complete set is enough.
  return complete_sets > 0;
}

bool IsExfatRootDirSector(ByteView s) {
  if (s.size() < kSector) return false;
  uint8_t t = s.u8_or0(0);
  if ((t != 0x83 && t != 0x03) || !IsExfatLabelEntry(s, 0)) return false;
  // Entries 1 and 2 must be the allocation bitmap and upcase table entries, so the file sets are
  // looked for only from entry 3.
  if (s.u8_or0(32) != 0x81 || s.u8_or0(64) != 0x82) return false;
  return IsExfatDirSectorFrom(s, 3);
}

bool DetectStructure(ByteView s, uint64_t lba, uint8_t& kind) {
  kind = StructKind::kNone;
  if (s.size() < kSector) return false;

  // Boot sectors and partition tables; a signed sector that passes none of
  // them is not anything else either.
  if (HasBootSignature(s)) {
    // A sector with the boot signature is decided here alone; none of the later tests can claim
    // it.
    switch (BootSectorKind(s)) {
      case BootKind::kNtfs: kind = StructKind::kNtfsBoot; break;
      case BootKind::kFat16: kind = StructKind::kFat16Boot; break;
      case BootKind::kFat32: kind = StructKind::kFat32Boot; break;
      case BootKind::kExfat: kind = StructKind::kExfatBoot; break;
      case BootKind::kNone:
        // Only a partition table at LBA 0 is taken as the MBR; one anywhere else is taken as an
        // EBR.
        if (IsPartitionTableSector(s)) kind = lba == 0 ? StructKind::kMbr : StructKind::kEbr;
        break;
    }
    return kind != StructKind::kNone;
  }

  const uint32_t head = s.le32_or0(0);
  if (head == 0x454C4946) {  // "FILE"
    uint32_t used = s.le32_or0(24);
    uint32_t first_attr = s.le32_or0(56);
    bool attr_ok = first_attr == 0x10 || first_attr == 0x20 || first_attr == 0x30 || first_attr == 0x50 ||
                   first_attr == 0x80 || first_attr == 0xFFFFFFFF;
    // The record must have its first attribute at 0x38, an allocated size of 1 KiB, and a used
    // size within that on an 8-byte boundary.
    if (s.le16_or0(20) == 0x38 && s.le32_or0(28) == 0x400 && used <= 0x400 && used % 8 == 0 && attr_ok) {
      kind = StructKind::kNtfsFileRecord;
    }
    return kind != StructKind::kNone;
  }
  if (head == 0x2020202E && s.le32_or0(32) == 0x20202E2E) {  // "." and ".." entries
    kind = StructKind::kFatDirEntry;
    return true;
  }
  if (head == 0x58444E49) {  // "INDX"
    kind = StructKind::kNtfsIndexBlock;
    return true;
  }
  // The two zero words are part of the label entry's zero fields and are checked first, so most
  // sectors fail before the full test runs.
  if (s.le32_or0(16) == 0 && s.le32_or0(28) == 0 && IsFatRootDirSector(s)) {
    kind = StructKind::kFatRootDirEntry;
    return true;
  }
  const uint8_t b0 = static_cast<uint8_t>(head);
  // This repeats the root test's first bytes as a cheap filter before calling it.
  if ((b0 == 0x83 || b0 == 0x03) && s.u8_or0(32) == 0x81 && s.u8_or0(64) == 0x82 && IsExfatRootDirSector(s)) {
    kind = StructKind::kExfatRootDirEntry;
    return true;
  }
  if (IsExfatEntryType(b0) && IsExfatDirSectorFrom(s, 0)) {
    kind = StructKind::kExfatDirEntry;
    return true;
  }
  // A GPT header counts only at LBA 1.
  if (lba == 1 && head == 0x20494645 && s.le32_or0(4) == 0x54524150) {  // "EFI PART"
    kind = StructKind::kGptHeader;
    return true;
  }
  return false;
}

}  // namespace trovium
