#pragma once
// Kinds of scan findings that are file-system structures. They share the
// one-byte code space of the file types (codes below 220).

#include <cstdint>

namespace trovium {

struct StructKind {
  static constexpr uint8_t kFirst = 220;            // codes from here on are structures
  static constexpr uint8_t kMbr = 221;              // partition table at LBA 0
  static constexpr uint8_t kEbr = 222;              // partition table elsewhere
  static constexpr uint8_t kNtfsBoot = 223;
  static constexpr uint8_t kNtfsFileRecord = 224;
  static constexpr uint8_t kNtfsIndexBlock = 225;
  static constexpr uint8_t kFat16Boot = 226;
  static constexpr uint8_t kFat16Table = 227;       // named only
  static constexpr uint8_t kFat32Boot = 228;
  static constexpr uint8_t kFat32Table = 229;       // named only
  static constexpr uint8_t kFat32FsInfo = 230;      // named only
  static constexpr uint8_t kFatDirEntry = 231;      // first sector of a subdirectory
  static constexpr uint8_t kFatRootDirEntry = 232;  // first sector of a root directory
  static constexpr uint8_t kExfatBoot = 233;
  static constexpr uint8_t kExfatRootDirEntry = 234;
  static constexpr uint8_t kExfatDirEntry = 235;
  static constexpr uint8_t kGptHeader = 236;
  static constexpr uint8_t kNone = 238;             // nothing, or a cancelled hit
};

inline constexpr bool IsStructureKind(uint8_t kind) { return kind >= StructKind::kFirst; }

}  // namespace trovium
