#pragma once
// A large volume of generated records for the view, filter and sort tests:
// random names (ASCII of both cases, extensions, Chinese), sizes up to
// beyond 4 TiB, times valid, missing (0), past 2039 or naming days the
// calendar lacks, deleted and existing entries in a random tree. And a
// found-files volume of carved files, which carry no times.

#include <random>
#include <string>

#include "core/time_text.h"
#include "store/volume_record.h"

namespace trovium::test {

inline std::string RandomName(std::mt19937_64& rng) {
  static const char* const kExt[] = {".jpg", ".JPG", ".Jpg", ".doc", ".txt", ".jpeg", "", ".img", ".PnG"};
  static const char* const kWide[] = {"照片", "文档", "Ä", "é"};
  std::string name;
  const int parts = 1 + static_cast<int>(rng() % 3);
  for (int p = 0; p < parts; ++p) {
    const uint64_t pick = rng() % 10;
    if (pick == 0) name += kWide[rng() % 4];
    else if (pick == 1) name += (rng() % 2) ? "IMG" : "img";
    else
      for (int k = 1 + static_cast<int>(rng() % 6); k > 0; --k)
        name += static_cast<char>((rng() % 2 ? 'a' : 'A') + rng() % 26);
    if (rng() % 4 == 0) name += "_";
  }
  return name + kExt[rng() % 9];
}

inline uint64_t RandomSize(std::mt19937_64& rng) {
  switch (rng() % 5) {
    case 0: return rng() % 4096;
    case 1: return rng() % (1ull << 30);
    case 2: return (1ull << 42) + rng() % (1ull << 44);  // past 4 TiB: KiB beyond 32 bits
    case 3: return rng() % 3000;
    default: return rng() % (1ull << 20);
  }
}

inline PackedTime RandomTime(std::mt19937_64& rng) {
  switch (rng() % 8) {
    case 0: return 0;
    case 1: return static_cast<PackedTime>(rng());  // any bits: months 0 and 13-15, days 0, years to 2043
    case 2: return PackTime(2040 + static_cast<int>(rng() % 4), 1 + static_cast<int>(rng() % 12), 1, 0, 0, 0);
    case 3: return PackTime(1980 + static_cast<int>(rng() % 60), 2, 29 + static_cast<int>(rng() % 3), 1, 2, 3);
    default:
      return PackTime(1980 + static_cast<int>(rng() % 60), 1 + static_cast<int>(rng() % 12),
                      1 + static_cast<int>(rng() % 31), static_cast<int>(rng() % 24), static_cast<int>(rng() % 60),
                      static_cast<int>(rng() % 60));
  }
}

// `count` records below the root: about one in 30 a directory.
inline VolumeRecord RandomVolume(uint32_t count, uint64_t seed, int32_t fs_kind = kFsNtfs) {
  std::mt19937_64 rng(seed);
  VolumeRecord v;
  v.fs_kind = fs_kind;
  AddBaseRecords(v);
  GrowRecords(v, count + kRootIndex + 1);
  std::vector<uint32_t> dirs{kRootIndex};
  for (uint32_t i = kRootIndex + 1; i < kRootIndex + 1 + count; ++i) {
    FileRecord r;
    r.index = i;
    r.parent = dirs[rng() % dirs.size()];
    r.name = RandomName(rng);
    const bool dir = rng() % 30 == 0;
    const bool deleted = rng() % 3 == 0;
    r.set_state(dir ? (deleted ? kStateDeletedDir : kStateDir) : (deleted ? kStateDeletedFile : kStateFile));
    if (!dir) {
      r.size = RandomSize(rng);
      r.ctime = RandomTime(rng);
      r.mtime = RandomTime(rng);
    }
    InsertRecord(v, r, false);
    // The type comes from the name; some get any code, in the table or not.
    if (!dir && rng() % 3 == 0) v.files[i].type_code = static_cast<uint8_t>(rng() % 256);
    if (dir) dirs.push_back(i);
  }
  BuildTree(v);
  return v;
}

// Carved files: no times, sizes and names as the carver gives them.
inline VolumeRecord RandomFoundVolume(uint32_t count, uint64_t seed) {
  std::mt19937_64 rng(seed);
  VolumeRecord v;
  v.fs_kind = kFsFound;
  AddBaseRecords(v);
  GrowRecords(v, count + 300);
  for (uint32_t i = 237; i < 237 + count; ++i) {
    FileRecord r;
    r.index = i;
    r.parent = kRootIndex;
    r.name = std::to_string(i) + (rng() % 2 ? ".jpg" : ".doc");
    r.set_state(kStateFile);
    r.size = RandomSize(rng);
    r.type_code = rng() % 2 ? 46 : 36;
    InsertRecord(v, r, true);
  }
  return v;
}

}  // namespace trovium::test
