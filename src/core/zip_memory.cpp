/*
 * Reads ZIP archives held in memory, by giving minizip a set of stream callbacks over a ByteView.
 * Each public function builds its own MemoryStream on its stack, opens the archive through
 * OpenMemoryZip, and closes it before returning, so the stream is needed only for the call.
 * ReadZipEntry requires an entry's full declared size, within a limit. ReadZipEntryPrefix takes
 * bytes up to a limit and also succeeds when it stops there. ListZipEntries walks the central
 * directory and hands each entry to a visitor.
 */
#include "core/zip_memory.h"

#include <unzip.h>

#include <algorithm>
#include <string>

namespace trovium {
namespace {

// pos may equal the size, meaning end of data; SeekStream never lets it go past the size.
struct MemoryStream {
  ByteView bytes;
  uint64_t pos = 0;
};

// The name is ignored. The opaque MemoryStream pointer becomes the handle that minizip passes to
// every other callback. Any mode other than plain read is refused.
voidpf OpenStream(voidpf opaque, const void*, int mode) {
  if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
  return opaque;
}

// Near the end it returns fewer bytes than asked: size 100, pos 90 and a request for 16 give 10.
// Past the end it returns 0.
uLong ReadStream(voidpf, voidpf stream, void* buf, uLong size) {
  auto* s = static_cast<MemoryStream*>(stream);
  if (s->pos >= s->bytes.size()) return 0;
  uint64_t left = s->bytes.size() - s->pos;
  uLong n = left < size ? static_cast<uLong>(left) : size;
  s->bytes.bytes(static_cast<size_t>(s->pos), buf, n);
  s->pos += n;
  return n;
}

uLong WriteStream(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T TellStream(voidpf, voidpf stream) { return static_cast<MemoryStream*>(stream)->pos; }

// Written so that nothing can overflow: offset must not exceed the size, and base must fit in size
// minus offset. Example: size 100 with SEEK_END gives pos 100 for offset 0 and -1 for offset 1.
long SeekStream(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* s = static_cast<MemoryStream*>(stream);
  uint64_t base = 0;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
    case ZLIB_FILEFUNC_SEEK_CUR: base = s->pos; break;
    case ZLIB_FILEFUNC_SEEK_END: base = s->bytes.size(); break;
    default: return -1;
  }
  if (offset > s->bytes.size() || base > s->bytes.size() - offset) return -1;
  s->pos = base + offset;
  return 0;
}

int CloseStream(voidpf, voidpf) { return 0; }
int ErrorStream(voidpf, voidpf) { return 0; }

// The "memory" name reaches OpenStream, which ignores it. The handle is null when minizip fails to
// open the archive.
unzFile OpenMemoryZip(MemoryStream& stream) {
  zlib_filefunc64_def funcs{};
  funcs.zopen64_file = OpenStream;
  funcs.zread_file = ReadStream;
  funcs.zwrite_file = WriteStream;
  funcs.ztell64_file = TellStream;
  funcs.zseek64_file = SeekStream;
  funcs.zclose_file = CloseStream;
  funcs.zerror_file = ErrorStream;
  funcs.opaque = &stream;
  return unzOpen2_64("memory", &funcs);
}

}  // namespace

// Checks the declared size against max_bytes before inflating, then checks again while reading. A
// header that understates the size therefore still cannot make out grow past the limit. Any
// failure leaves out empty.
bool ReadZipEntry(ByteView archive, std::string_view name, uint64_t max_bytes, std::vector<uint8_t>& out) {
  out.clear();
  MemoryStream stream{archive, 0};
  unzFile zip = OpenMemoryZip(stream);
  if (!zip) return false;
  std::string entry(name);
  unz_file_info64 info{};
  bool ok = unzLocateFile(zip, entry.c_str(), 1) == UNZ_OK &&
            unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK &&
            info.uncompressed_size <= max_bytes && unzOpenCurrentFile(zip) == UNZ_OK;
  if (ok) {
    uint8_t buf[16384];
    for (;;) {
      int n = unzReadCurrentFile(zip, buf, sizeof(buf));
      if (n < 0) {
        ok = false;
        break;
      }
      if (n == 0) break;
      if (out.size() + static_cast<uint64_t>(n) > max_bytes) {
        ok = false;
        break;
      }
      out.insert(out.end(), buf, buf + n);
    }
    // minizip checks the CRC only when the promised size came out, so a
    // stream that ends early has to be caught here.
    if (out.size() != info.uncompressed_size) ok = false;
    if (unzCloseCurrentFile(zip) != UNZ_OK) ok = false;
  }
  unzClose(zip);
  if (!ok) out.clear();
  return ok;
}

// No size check against the header. A read that stops at max_bytes still succeeds.
bool ReadZipEntryPrefix(ByteView archive, std::string_view name, uint64_t max_bytes, std::vector<uint8_t>& out) {
  out.clear();
  MemoryStream stream{archive, 0};
  unzFile zip = OpenMemoryZip(stream);
  if (!zip) return false;
  std::string entry(name);
  bool ok = unzLocateFile(zip, entry.c_str(), 1) == UNZ_OK && unzOpenCurrentFile(zip) == UNZ_OK;
  if (ok) {
    // Read in steps no larger than what is still wanted, so the output never
    // passes max_bytes and an entry that inflates without end is cut.
    uint8_t buf[16384];
    while (out.size() < max_bytes) {
      const uint64_t want = std::min<uint64_t>(sizeof(buf), max_bytes - out.size());
      const int n = unzReadCurrentFile(zip, buf, static_cast<unsigned>(want));
      if (n < 0) {
        ok = false;
        break;
      }
      if (n == 0) break;
      out.insert(out.end(), buf, buf + n);
    }
    // An error from closing is ignored once max_bytes bytes were taken, because the entry was then
    // read only in part.
    if (unzCloseCurrentFile(zip) != UNZ_OK && out.size() < max_bytes) ok = false;
  }
  unzClose(zip);
  if (!ok) out.clear();
  return ok;
}

// Returns true once the archive opened, however the walk ends, including when visit stops it or an
// entry's header cannot be read.
bool ListZipEntries(ByteView archive, const std::function<bool(const ZipEntryInfo&)>& visit) {
  MemoryStream stream{archive, 0};
  unzFile zip = OpenMemoryZip(stream);
  if (!zip) return false;
  // Each step reads a central header of at least 46 bytes from the archive,
  // so a damaged entry count cannot keep the walk going past the bytes.
  for (int r = unzGoToFirstFile(zip); r == UNZ_OK; r = unzGoToNextFile(zip)) {
    unz_file_info64 info{};
    char name[1024];
    if (unzGetCurrentFileInfo64(zip, &info, name, sizeof(name), nullptr, 0, nullptr, 0) != UNZ_OK) break;
    ZipEntryInfo e;
    // The buffer holds 1023 name bytes plus NUL, so a longer name is cut to 1023 bytes.
    e.name.assign(name, std::min<size_t>(info.size_filename, sizeof(name) - 1));
    e.compressed_size = info.compressed_size;
    e.uncompressed_size = info.uncompressed_size;
    e.year = info.tmu_date.tm_year;
    // minizip's month is 0-based, so one is added to make it 1-based; the year is kept as minizip
    // gives it.
    e.month = info.tmu_date.tm_mon + 1;
    e.day = info.tmu_date.tm_mday;
    e.hour = info.tmu_date.tm_hour;
    e.minute = info.tmu_date.tm_min;
    if (!visit(e)) break;
  }
  unzClose(zip);
  return true;
}

}  // namespace trovium
