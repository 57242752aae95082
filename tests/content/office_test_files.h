#pragma once
// Small documents and archives built in memory for the office text tests:
// a compound file whose sectors the test lays out itself, and ZIP archives
// written through minizip into a temporary file.

#include <zip.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/test_support.h"

namespace trovium::test {

inline void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  while (b.size() < at + 2) b.push_back(0);
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  Put16(b, at, static_cast<uint16_t>(v));
  Put16(b, at + 2, static_cast<uint16_t>(v >> 16));
}

// A compound file of 512-byte sectors: sector 0 holds the allocation table,
// sector 1 the directory, then each stream in consecutive sectors. Streams
// are padded to 4096 bytes so that they live outside the mini stream.
struct Ole2Builder {
  std::vector<std::pair<std::u16string, std::vector<uint8_t>>> streams;

  std::vector<uint8_t> Build(std::vector<uint32_t>* stream_first_sector = nullptr) const {
    std::vector<uint8_t> out(512, 0);
    std::memcpy(out.data(), "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    Put16(out, 24, 0x3E);
    Put16(out, 26, 3);
    Put16(out, 28, 0xFFFE);
    Put16(out, 30, 9);
    Put16(out, 32, 6);
    Put32(out, 44, 1);           // one table sector
    Put32(out, 48, 1);           // directory at sector 1
    Put32(out, 56, 4096);
    Put32(out, 60, 0xFFFFFFFE);  // no mini table
    Put32(out, 68, 0xFFFFFFFE);
    for (int k = 0; k < 109; ++k) Put32(out, 76 + 4 * k, 0xFFFFFFFF);
    Put32(out, 76, 0);
    std::vector<uint8_t> fat(512, 0xFF), dir(512, 0);
    Put32(fat, 0, 0xFFFFFFFD);
    Put32(fat, 4, 0xFFFFFFFE);
    const auto entry = [&](size_t index, const std::u16string& name, uint8_t type, uint32_t start, uint32_t size) {
      const size_t at = 128 * index;
      for (size_t i = 0; i < name.size(); ++i) Put16(dir, at + 2 * i, name[i]);
      Put16(dir, at + 64, static_cast<uint16_t>(2 * name.size() + 2));
      dir[at + 66] = type;
      Put32(dir, at + 68, 0xFFFFFFFF);
      Put32(dir, at + 72, 0xFFFFFFFF);
      Put32(dir, at + 76, 0xFFFFFFFF);
      Put32(dir, at + 116, start);
      Put32(dir, at + 120, size);
    };
    entry(0, u"Root Entry", 5, 0xFFFFFFFE, 0);
    std::vector<uint8_t> data;
    uint32_t sector = 2;
    for (size_t s = 0; s < streams.size(); ++s) {
      std::vector<uint8_t> bytes = streams[s].second;
      if (bytes.size() < 4096) bytes.resize(4096, 0);
      const uint32_t count = static_cast<uint32_t>((bytes.size() + 511) / 512);
      bytes.resize(count * 512, 0);
      entry(s + 1, streams[s].first, 2, sector, static_cast<uint32_t>(bytes.size()));
      if (stream_first_sector) stream_first_sector->push_back(sector);
      for (uint32_t i = 0; i < count; ++i) Put32(fat, 4 * (sector + i), i + 1 < count ? sector + i + 1 : 0xFFFFFFFE);
      sector += count;
      data.insert(data.end(), bytes.begin(), bytes.end());
    }
    out.insert(out.end(), fat.begin(), fat.end());
    out.insert(out.end(), dir.begin(), dir.end());
    out.insert(out.end(), data.begin(), data.end());
    return out;
  }
};

// Offset of sector n in a built compound file.
inline size_t Ole2SectorAt(uint32_t n) { return (size_t{n} + 1) * 512; }

struct ZipItem {
  std::string name;
  std::string data;
  bool deflate = true;
};

// A ZIP archive of the items, all dated 2024-01-02 03:04.
inline std::vector<uint8_t> BuildZip(const std::vector<ZipItem>& items) {
  TempDir dir;
  const std::string path = dir.File("a.zip");
  zipFile z = zipOpen64(path.c_str(), 0);
  if (!z) return {};
  for (const ZipItem& item : items) {
    zip_fileinfo info{};
    info.tmz_date.tm_year = 2024;
    info.tmz_date.tm_mon = 0;
    info.tmz_date.tm_mday = 2;
    info.tmz_date.tm_hour = 3;
    info.tmz_date.tm_min = 4;
    zipOpenNewFileInZip64(z, item.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, item.deflate ? Z_DEFLATED : 0,
                          9, item.data.size() > 0xFFFFFFF ? 1 : 0);
    zipWriteInFileInZip(z, item.data.data(), static_cast<unsigned>(item.data.size()));
    zipCloseFileInZip(z);
  }
  zipClose(z, nullptr);
  return ReadFile(path);
}

// Position of the central directory header of the entry called name.
inline size_t ZipCentralHeaderOf(const std::vector<uint8_t>& zip, const std::string& name) {
  for (size_t i = 0; i + 46 + name.size() <= zip.size(); ++i) {
    if (std::memcmp(zip.data() + i, "PK\x01\x02", 4) == 0 && std::memcmp(zip.data() + i + 46, name.data(), name.size()) == 0)
      return i;
  }
  return std::string::npos;
}

}  // namespace trovium::test
