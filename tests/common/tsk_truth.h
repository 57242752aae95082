#pragma once
// The Sleuth Kit as the answer key for images made by other tools: its
// listing of a file system and the bytes of one file, and the same listing as
// trovium-cli gives it, for comparing the two.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace trovium::test {

struct TskEntry {
  std::string path;   // as `fls -p` prints it, relative to the root
  std::string inode;  // the address icat takes, e.g. "64-128-2"
  bool deleted = false;
  bool dir = false;
  uint64_t size = 0;
};

// `fls -r -p -l` of the file system `offset` sectors into the image, without
// the file system's own files (names starting with "$" at any level, and
// what lies below them), named streams, orphan files and FAT's label entry. An empty list when
// fls fails.
std::vector<TskEntry> TskListing(const std::string& image, uint64_t offset = 0);

// `icat` of one file: its bytes, empty when icat fails.
std::string TskFileBytes(const std::string& image, const std::string& inode, uint64_t offset = 0);

struct ListedFile {
  uint64_t size = 0;
  bool deleted = false;
  bool dir = false;
};
// `trovium-cli ls --json` of the image, the volume of that position (0 is the
// first): path -> file. Empty when the command fails or has no such volume.
std::map<std::string, ListedFile> CliListing(const std::string& image, size_t volume = 0);

// A FAT directory entry loses the first character of its name when deleted:
// fls shows "_", we show "!". Both become "?", in every component.
std::string NormalisedDeletedPath(const std::string& path);

}  // namespace trovium::test
