/*
 * Runs the preview subcommand. It finds one file, either by volume and path in the quick listing
 * or by start sector among the files a deep scan found by content. It then reads the file's
 * leading bytes as the preview worker does and prints what BuildPreviewContent makes of them.
 * FindListed fills a local FoundFileStore and FindScanned fills the ScanRun's store; both fill a
 * Target naming the volume address and the record index, and RunPreviewCommand reads the record
 * back from whichever store was used. Messages go to stderr, so stdout holds only the content or
 * the JSON document.
 */
#include "cmd_preview.h"
#include "cli_text.h"
#include "listing_walk.h"
#include "scan_run.h"
#include "source_view.h"
#include "terminal_text.h"

#include <CLI/CLI.hpp>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <vector>

#include "content/file_type_table.h"
#include "content/preview_content.h"
#include "export/export_engine.h"
#include "fs/quick_listing.h"
#include "io/recovery_mode.h"
#include "platform/interrupt.h"
#include "store/store.h"

namespace trovium::cli {
namespace {

// The file to preview: where it is in the store.
struct Target {
  // The store address: the ls number plus kFoundVolumeIndex, or kFoundVolumeIndex itself for a
  // scanned file.
  uint32_t address = 0;
  // The index of the record inside that volume.
  uint32_t record = 0;
  std::string shown_name;  // for messages: the path, or the found file's name
};

// The text made safe for a terminal line by line: tabs and line ends stay,
// every other control character is shown as '^'.
std::string SafeText(const std::string& text) {
  std::string out;
  size_t from = 0;
  // The loop runs to one past the end so the last segment is flushed. For "a\tb" this gives
  // TerminalSafe("a"), the raw tab, then TerminalSafe("b").
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '\n' && text[i] != '\r' && text[i] != '\t') continue;
    out += TerminalSafe(std::string_view(text).substr(from, i - from));
    if (i < text.size()) out += text[i];
    from = i + 1;
  }
  return out;
}

// The dump with the line ends of this system.
std::string DumpLines(const std::string& dump) {
  // Drops every carriage return, so CRLF lines become LF, and adds one final line end.
  std::string out;
  out.reserve(dump.size());
  for (char c : dump)
    if (c != '\r') out += c;
  return out + "\n";
}

std::string NormalPath(std::string path) {
  while (!path.empty() && path.front() == '/') path.erase(0, 1);
  return path;
}

// The listed file at --path in volume --volume; 0, or the exit code.
int FindListed(const PreviewOptions& o, FoundFileStore& store, Target& target) {
  std::vector<VolumeRecord> volumes;
  // The whole source is listed with ListingView::kAll. Nothing in this function asks the listing
  // to stop, so scan_state stays 0.
  ListOptions list;
  std::atomic<int> scan_state{0};
  list.scan_state = &scan_state;
  list.view_start = o.offset;
  platform::SourceOpenResult why;
  if (!ListSource(o.source, list, volumes, &why)) {
    if (o.offset != 0) std::cerr << "trovium-cli: " << Say(txt::kNothingAtOffset, o.offset, o.source) << "\n";
    else std::cerr << "trovium-cli: " << Say(txt::kNothingRecognised, o.source) << "\n";
    return 2;
  }
  LoadListing(store, std::move(volumes), ListingView::kAll, o.source, o.offset);
  // Turns the ls number back into a store address. Numbers that land below the first real volume
  // or past the last volume are refused with exit 1.
  const uint32_t address = *o.volume + kFoundVolumeIndex;
  if (address < kFirstRealVolume || address >= store.VolumeCount()) {
    std::cerr << "trovium-cli: " << Say(txt::kNoSuchVolume, *o.volume, o.source) << "\n";
    return 1;
  }
  const std::string wanted = NormalPath(o.path);
  bool found = false, folder = false;
  store.ReadVolume(address, [&](const VolumeRecord& v) {
    Walk(v, nullptr, [&](const Row& row) {
      // The first matching file wins. A folder at the path is only remembered, so a file with the
      // same path later in the walk is still found.
      if (found || row.path != wanted) return;
      if (row.record->is_dir()) {
        folder = true;
        return;
      }
      found = true;
      target.record = row.record->index;
    });
  });
  // When nothing is found, a folder at that path gets its own message; both cases exit 1.
  if (!found) {
    if (folder) std::cerr << "trovium-cli: " << Say(txt::kPathIsFolder, TerminalSafe(wanted)) << "\n";
    else std::cerr << "trovium-cli: " << Say(txt::kNoSuchFile, *o.volume, o.source, TerminalSafe(wanted)) << "\n";
    return 1;
  }
  target.address = address;
  target.shown_name = wanted;
  return 0;
}

// The file "找到的文件" holds at --lba after one deep scan; 0, or the exit code.
int FindScanned(const PreviewOptions& o, ScanRun& run, Target& target) {
  ScanRunOptions options;
  options.source = o.source;
  options.offset = o.offset;
  options.mode = o.mode;
  options.start = o.start;
  options.count = o.count;
  // Prepare's refusal code is returned as it is. A failed run or an unopened source gives 1, a
  // Ctrl-C stop gives 130, and a source with no readable sector gives 1.
  if (const int refused = run.Prepare(options); refused != 0) return refused;
  if (!run.Run() || run.open_failed()) return 1;
  if (run.interrupted()) {
    std::cerr << "trovium-cli: " << Say(txt::kScanStopped) << "\n";
    return 130;
  }
  if (run.nothing_read()) {
    std::cerr << "trovium-cli: " << Say(txt::kNoSectorReadable, o.source) << "\n";
    return 1;
  }
  bool any = false, found = false;
  run.store().ReadVolume(kFoundVolumeIndex, [&](const VolumeRecord& v) {
    // Found files start at kFirstFoundFileIndex. Folders and missing records are skipped, and the
    // first file whose data_lba equals --lba is taken.
    for (uint32_t i = kFirstFoundFileIndex; i < v.file_count; ++i) {
      const FileRecord* r = GetRecord(v, i);
      if (!r || r->is_dir()) continue;
      any = true;
      if (!found && r->data_lba == *o.lba) {
        found = true;
        target.record = i;
        target.shown_name = r->name;
      }
    }
  });
  if (!found) {
    // Exit 2 comes only when the scan found no file and no file system at all; a miss among
    // existing found files is exit 1.
    if (!any && run.store().VolumeCount() <= kFirstRealVolume) {
      std::cerr << "trovium-cli: " << Say(txt::kScanFoundNothing, o.source) << "\n";
      return 2;
    }
    std::cerr << "trovium-cli: " << Say(txt::kNoFoundFileAt, *o.lba, o.source) << "\n";
    return 1;
  }
  target.address = kFoundVolumeIndex;
  return 0;
}

}  // namespace

CLI::App* AddPreviewCommand(CLI::App& app, PreviewOptions& o) {
  CLI::App* cmd = app.add_subcommand("preview", Say(txt::kHelpPreview));
  cmd->add_option("SOURCE", o.source, Say(txt::kHelpSource))->required();
  AddOffsetOption(*cmd, o.offset);
  CLI::Option* volume = cmd->add_option("--volume", o.volume, Say(txt::kHelpPreviewVolume));
  CLI::Option* path = cmd->add_option("--path", o.path, Say(txt::kHelpPreviewPath))->type_name("PATH");
  // --volume and --path must come together, as must --start and --count. --mode, --start, --count
  // and --lba all need --scan, which in turn needs --lba and excludes --volume and --path.
  volume->needs(path);
  path->needs(volume);
  CLI::Option* scan = cmd->add_flag("--scan", o.scan, Say(txt::kHelpPreviewScan));
  AddModeOption(*cmd, o.mode)
      ->needs(scan);
  CLI::Option* start = cmd->add_option("--start", o.start, Say(txt::kHelpStart))->needs(scan);
  CLI::Option* count = cmd->add_option("--count", o.count, Say(txt::kHelpCount))->needs(scan);
  start->needs(count);
  count->needs(start);
  cmd->add_flag("--json", o.json, Say(txt::kHelpPreviewJson));
  CLI::Option* lba = cmd->add_option("--lba", o.lba, Say(txt::kHelpPreviewLba))->needs(scan);
  scan->needs(lba);
  scan->excludes(volume);
  scan->excludes(path);
  // Runs after parsing: with neither --scan nor --volume there is no file to find, so the command
  // is refused as a validation error.
  cmd->final_callback([&o] {
    if (!o.scan && !o.volume) throw CLI::ValidationError("--volume", Say(txt::kPreviewWhich));
  });
  return cmd;
}

int RunPreviewCommand(const PreviewOptions& o) {
  platform::InstallInterruptHandler();
  CSectorSource probe;
  // The probe gives the open error code and the source size from the offset on. It is closed
  // before the search reads the source.
  if (const int unopened = OpenCommandSource(o.source, o.offset, probe); unopened != 0) return unopened;
  const uint64_t source_bytes = GetSourceSize(probe);  // from the offset on
  CloseSource(probe);

  FoundFileStore listed;
  ScanRun run;
  Target target;
  // Only the chosen finder runs; the other store stays empty.
  if (const int failed = o.scan ? FindScanned(o, run, target) : FindListed(o, listed, target); failed != 0)
    return failed;
  const FoundFileStore& store = o.scan ? run.store() : listed;

  FileRecord record;
  // The finders only set an index they read from this volume. The record is copied so that it
  // outlives the callback.
  store.ReadVolume(target.address, [&](const VolumeRecord& v) { record = *GetRecord(v, target.record); });
  PreviewRequest request;
  request.kind = 1;
  request.volume = target.address;
  request.record = target.record;
  request.data_lba = record.data_lba;
  request.size = record.size;
  request.type_code = PreviewTypeCode(record.type_code, record.name);
  request.resident = (record.flags & kFlagResident) != 0;
  // LimitPreviewRequest may cut the size down, so request.size, not record.size, is what gets read
  // and what the large-file note reports.
  request = LimitPreviewRequest(request);

  // Read as the preview worker reads: the request's bytes into a zeroed
  // buffer with room to spare, so that parsers looking a little past the end
  // see zeros.
  std::vector<uint8_t> buffer;
  uint64_t bytes_read = 0;
  // A zero size skips reading: bytes_read stays 0 and the content is built from an empty view.
  if (request.size != 0) {
    buffer.assign(request.size + kPreviewSlack, 0);
    SourceLocation source;
    source.device_path = o.source;
    source.display_name = o.source;
    // Only whole sectors count here; the integer division drops a trailing partial sector.
    source.sector_count = source_bytes / kSectorBytes;
    source.view_start = o.offset;
    if (!ReadRecordData(store, source, target.address, target.record, buffer.data(), request.size, bytes_read)) {
      std::cerr << "trovium-cli: " << Say(txt::kCannotReadFile, TerminalSafe(target.shown_name)) << "\n";
      return 1;
    }
  }
  const PreviewBlock block = BuildPreviewContent(request, ByteView(buffer.data(), bytes_read));

  // The record's own type (the request's may have become a dump's).
  const std::vector<FileTypeRow>& rows = build_file_type_table().rows;
  // Codes below kFirstFileTypeCode or past the end of the table have no row and give an empty type
  // name.
  const std::string type_name = record.type_code >= kFirstFileTypeCode && record.type_code < rows.size()
                                    ? rows[record.type_code].extension
                                    : std::string();
  if (o.json) {
    nlohmann::ordered_json out = {{"offset", o.offset},
                                  {"volume", target.address - kFoundVolumeIndex},
                                  {"path", target.shown_name},
                                  {"data_lba", record.data_lba},
                                  {"size", record.size},
                                  {"type", record.type_code},
                                  {"type_name", type_name},
                                  {"kind", static_cast<int>(block.kind)},
                                  {"kind_name", block.kind == kPreviewPicture ? "picture"
                                                : block.kind == kPreviewText  ? "text"
                                                                              : "dump"},
                                  {"bytes_read", bytes_read}};
    // Only a text block carries "text" and only a dump block carries "dump"; a picture has just
    // its kind.
    if (block.kind == kPreviewText) out["text"] = block.text.value_or("");
    if (block.kind == kPreviewDump) out["dump"] = HexDumpText(ByteView(block.data.data(), block.data.size()));
    // Invalid UTF-8 in names or text becomes U+FFFD instead of throwing. The stream state checked
    // after the flush turns a failed write into exit 1.
    std::cout << out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    std::cout.flush();
    return std::cout.good() ? 0 : 1;
  }
  const Text& shown = block.kind == kPreviewPicture ? txt::kShownAsPicture
                      : block.kind == kPreviewText  ? txt::kShownAsText
                                                    : txt::kShownAsDump;
  // The head line and the large-file note go to stderr, which keeps stdout for the content alone.
  std::cerr << Say(txt::kPreviewHead, TerminalSafe(target.shown_name), record.size, Say(shown)) << "\n";
  if (record.size > kLargePreviewLimit) std::cerr << Say(txt::kPreviewLarge, request.size) << "\n";
  if (block.kind == kPreviewPicture) {
    std::cout << Say(txt::kPreviewPicture, type_name, record.size) << "\n";
  } else if (block.kind == kPreviewText) {
    // The text goes through SafeText, so no control character other than a tab or a line end
    // reaches the terminal raw.
    std::cout << SafeText(block.text.value_or(""));
  } else {
    std::cout << DumpLines(HexDumpText(ByteView(block.data.data(), block.data.size())));
  }
  std::cout.flush();
  return std::cout.good() ? 0 : 1;
}

}  // namespace trovium::cli
