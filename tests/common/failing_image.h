#pragma once
// An image whose chosen sectors really fail, for tests that need root: nbdkit
// serves it through its ddrescue filter (a mapfile marks the unreadable
// ranges, so reads of them end in EIO) and nbdfuse exposes it as a file. FUSE
// reads whole 4 KiB pages, so unreadable ranges should be whole pages.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "export/privileged_support.h"
#include "io/bad_sector_map.h"
#include "io/sizes.h"
#include "platform/private_folder.h"

namespace trovium::test {

// An image behind nbdkit + nbdfuse with the given sectors unreadable.
class FailingImage {
 public:
  // Starts serving `image`; false (with the reason in the test log) when it could not.
  ::testing::AssertionResult Serve(const std::string& image, uint64_t image_bytes,
                                   const std::vector<SectorRange>& bad_sectors) {
    const std::string map = dir_.File("src.map");
    {
      std::ofstream m(map);
      m << "# Mapfile\n0x00000000 + 1\n";
      uint64_t at = 0;
      auto line = [&](uint64_t pos, uint64_t size, char status) {
        char text[96];
        std::snprintf(text, sizeof text, "0x%08llx 0x%08llx %c\n", static_cast<unsigned long long>(pos),
                      static_cast<unsigned long long>(size), status);
        m << text;
      };
      std::vector<SectorRange> merged;
      for (const SectorRange& r : bad_sectors) AddMergedRange(merged, r.first, r.count);
      for (const SectorRange& r : merged) {
        if (r.first * kSectorBytes > at) line(at, r.first * kSectorBytes - at, '+');
        line(r.first * kSectorBytes, r.count * kSectorBytes, '-');
        at = r.end() * kSectorBytes;
      }
      if (at < image_bytes) line(at, image_bytes - at, '+');
    }
    const std::string socket = dir_.File("nbd.sock");
    server_.pid = Start({"nbdkit", "-f", "-r", "-U", socket, "--filter=ddrescue", "file", "file=" + image,
                               "ddrescue-mapfile=" + map});
    if (server_.pid <= 0) return ::testing::AssertionFailure() << "nbdkit did not run";
    if (!WaitUntil([&] { return platform::PathExists(socket); }))
      return ::testing::AssertionFailure() << "nbdkit did not start";
    mount_.point = dir_.File("mnt");
    if (!platform::MakePrivateFolder(mount_.point)) return ::testing::AssertionFailure() << "no mount point";
    device_ = mount_.point + "/img";
    fuse_.pid = Start({"nbdfuse", "-r", device_, "--unix", socket});
    if (fuse_.pid <= 0) return ::testing::AssertionFailure() << "nbdfuse did not run";
    mount_.mounted = true;
    uint64_t size = 0;
    if (!WaitUntil([&] { return platform::RegularFileSize(device_, size) && size == image_bytes; }))
      return ::testing::AssertionFailure() << "nbdfuse did not expose the image";
    return ::testing::AssertionSuccess();
  }
  const std::string& device() const { return device_; }

 private:
  TempDir dir_;
  Background server_, fuse_;  // ended after the mount is gone
  FuseMount mount_;
  std::string device_;
};

}  // namespace trovium::test
