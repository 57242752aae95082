/*
 * Keeps one process-wide progress record behind a mutex. A worker copies its record in only while
 * the slot's kind is kProgressEmpty, and the display copies it out and resets the kind, so neither
 * side waits on the other. The file also adds deep-scan hits to their counters by kind code and
 * copies UTF-8 text into fixed, terminated fields.
 */
#include "io/progress.h"

#include <cstring>
#include <mutex>

#include "io/struct_kind.h"

namespace trovium {
namespace {

struct ProgressMailbox {
  std::mutex lock;  // held only while the record is copied
  ProgressReport report{};
};

// A function-local static, created on first use; C++11 makes that first initialisation
// thread-safe.
ProgressMailbox& mailbox() {
  static ProgressMailbox instance;
  return instance;
}

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

bool CountScanHit(ScanStats& stats, uint32_t kind) {
  if (kind < 172) {
    ++stats.filesFound;
    return true;
  }
  switch (kind) {
    case StructKind::kEbr: ++stats.ebrHits; return true;
    case StructKind::kNtfsBoot: ++stats.ntfsBootHits; return true;
    case StructKind::kFat16Boot: case StructKind::kFat32Boot: ++stats.fatBootHits; return true;
    case StructKind::kExfatBoot: ++stats.exfatBootHits; return true;
    case StructKind::kNtfsFileRecord: ++stats.fileRecordHits; return true;
    case StructKind::kFatDirEntry: ++stats.fatDirHits; return true;
    case StructKind::kNtfsIndexBlock: ++stats.indxHits; return true;
    case StructKind::kExfatDirEntry: ++stats.exfatDirHits; return true;
    default: return false;
  }
}

void SetProgressText(char* field, size_t field_size, std::string_view text, size_t max_chars) {
  if (field == nullptr || field_size == 0) return;
  size_t used = 0;
  size_t chars = 0;
  size_t at = 0;
  while (at < text.size() && chars < max_chars) {
    // A character is a lead byte and at most three continuation bytes; stray
    // continuation bytes count as characters of their own, so a character
    // never exceeds four bytes and malformed text cannot overrun the field.
    size_t len = 1;
    while (len < 4 && at + len < text.size() && is_continuation(static_cast<unsigned char>(text[at + len]))) ++len;
    // One byte is kept for the terminator. With field_size 4 and "ab€", 'a' and 'b' take two
    // bytes, '€' needs three more, 2 + 3 > 3, so the field ends as "ab\0\0".
    if (used + len > field_size - 1) break;
    std::memcpy(field + used, text.data() + at, len);
    used += len;
    at += len;
    ++chars;
  }
  // used never exceeds field_size - 1, so at least one zero is written, and the unused tail is
  // zeroed too.
  std::memset(field + used, 0, field_size - used);
}

bool PostProgress(const ProgressReport& report) {
  if (report.reportKind == kProgressEmpty) return false;
  ProgressMailbox& m = mailbox();
  std::lock_guard<std::mutex> guard(m.lock);
  // A waiting record is kept and the newer one is dropped rather than overwriting it.
  if (m.report.reportKind != kProgressEmpty) return false;
  m.report = report;
  return true;
}

bool TakeProgress(ProgressReport& out) {
  ProgressMailbox& m = mailbox();
  std::lock_guard<std::mutex> guard(m.lock);
  if (m.report.reportKind == kProgressEmpty) return false;
  out = m.report;
  // Only the kind is reset; the stale payload stays but counts as empty.
  m.report.reportKind = kProgressEmpty;
  return true;
}

void ClearProgress() {
  ProgressMailbox& m = mailbox();
  std::lock_guard<std::mutex> guard(m.lock);
  // Unlike TakeProgress, every payload is zeroed as well.
  m.report = ProgressReport{};
}

bool PostStatusText(std::string_view title, std::string_view text) {
  ProgressReport report{};
  report.reportKind = kProgressStatusText;
  SetProgressText(report.status.title, title, kStatusTitleChars);
  SetProgressText(report.status.text, text, kStatusTextChars);
  return PostProgress(report);
}

}  // namespace trovium
