// Office Open XML packages: the text nodes of the part that holds a
// document's words (the body, the shared strings or the slides).

#include <cstdio>
#include <vector>

#include "content/office_readers.h"
#include "content/office_text_out.h"
#include "core/zip_memory.h"

namespace trovium {
namespace {

// An XML part is read only this far, whatever the entry declares.
constexpr uint64_t kMaxPartBytes = 0xA0000;
constexpr size_t kMaxSlidesText = 0x10000;
constexpr int kSlideCount = 20;

// Closing tags after which the text of the next element would run into the
// last word: a paragraph (Word, slides) and a shared string item.
bool EndsBlock(std::string_view tag) {
  return tag == "/w:p" || tag == "/a:p" || tag == "/si";
}

// Text nodes joined; a line break follows each paragraph or string item
// that had text, so their words stay apart.
void AppendPartText(ByteView xml, std::string& out) {
  const auto* p = reinterpret_cast<const char*>(xml.data());
  const std::string_view s(p, xml.size());
  bool block_has_text = false;
  // A run before the first tag counts too.
  size_t at = 0;
  for (;;) {
    const size_t lt = s.find('<', at);
    if (lt == std::string_view::npos) break;  // text after the last tag is not taken
    if (lt > at) {
      out.append(s.substr(at, lt - at));
      block_has_text = true;
    }
    const size_t gt = s.find('>', lt);
    if (gt == std::string_view::npos) break;
    std::string_view tag = s.substr(lt + 1, gt - lt - 1);
    const size_t space = tag.find_first_of(" \t\r\n/", 1);
    if (space != std::string_view::npos && tag[0] != '/') tag = tag.substr(0, space);
    if (EndsBlock(tag) && block_has_text) {
      out += "\r\n";
      block_has_text = false;
    }
    at = gt + 1;
  }
}

}  // namespace

std::string XmlTextNodes(ByteView xml) {
  std::string out;
  AppendPartText(xml, out);
  return out;
}

std::optional<std::string> OoxmlText(ByteView bytes, uint8_t code) {
  if (bytes.size() < 512) return std::nullopt;
  std::vector<uint8_t> part;
  std::string utf8;
  if (code == 37 || code == 38) {
    const char* name = code == 37 ? "word/document.xml" : "xl/sharedStrings.xml";
    if (!ReadZipEntryPrefix(bytes, name, kMaxPartBytes, part)) return std::nullopt;
    AppendPartText(ByteView(part.data(), part.size()), utf8);
  } else if (code == 89) {
    bool any = false;
    for (int d = 0; d < kSlideCount && utf8.size() < kMaxSlidesText; ++d) {
      char name[32];
      std::snprintf(name, sizeof(name), "ppt/slides/slide%d.xml", d);
      if (!ReadZipEntryPrefix(bytes, name, kMaxPartBytes, part)) continue;
      any = true;
      AppendPartText(ByteView(part.data(), part.size()), utf8);
    }
    if (!any) return std::nullopt;
  } else {
    return std::nullopt;
  }
  size_t lead = 0;
  while (lead < utf8.size() && (utf8[lead] == '\r' || utf8[lead] == '\n')) ++lead;
  OfficeTextOut out;
  out.PutUtf8(std::string_view(utf8).substr(lead));
  return out.take();
}

}  // namespace trovium
