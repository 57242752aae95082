/*
 * Runs the ls subcommand: it opens the source once to check it, lists its volumes with the quick
 * listing, and prints their file trees, a type or date view, or one JSON document. While
 * ListSource runs, a watcher thread polls the interrupt flag every 100 ms and turns Ctrl-C into
 * kScanStopped on the shared scan_state, which the listing reads. The listed volumes then go into
 * a FoundFileStore, where the filter, the view classification and the sort choice are applied
 * before the printers walk it. The exit code is the open failure's own code, 130 when stopped, 2
 * when nothing was recognised, 1 when read errors left nothing, else 0.
 */
#include "cmd_ls.h"
#include "cli_text.h"
#include "listing_json.h"
#include "listing_walk.h"
#include "source_view.h"
#include "terminal_text.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <optional>
#include <sstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <thread>
#include <unordered_map>

#include "content/file_type_table.h"
#include "core/time_text.h"
#include "fs/quick_listing.h"
#include "io/stop_flag.h"
#include "path_selection.h"
#include "platform/interrupt.h"
#include "platform/source_file.h"
#include "platform/terminal_input.h"
#include "scan/kind_names.h"
#include "store/store.h"

namespace trovium::cli {
namespace {

// "YYYY-MM-DD hh:mm:ss" of a packed local time; empty for "no time".
std::string TimeText(PackedTime t) {
  // Zero means no time. Otherwise the fields sit from the top down: the year above bit 26 counted
  // from 1980, then 4 bits of month, 5 of day, 5 of hour, 6 of minute, and the low 6 bits of
  // seconds.
  if (t == 0) return "";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u", (t >> 26) + 1980u, (t >> 22) & 15u,
                (t >> 17) & 31u, (t >> 12) & 31u, (t >> 6) & 63u, t & 63u);
  return buf;
}

// "N unreadable sectors, M MFT records lost, K folders not read whole", the
// parts that are not zero.
std::string ReadErrorText(const VolumeReadErrors& e) {
  // The sector part is always present. Records and folders are appended only when non-zero, and
  // each picks the singular text for a count of 1.
  std::string text = Say(e.sectors == 1 ? txt::kUnreadableSector : txt::kUnreadableSectors, e.sectors);
  if (e.records) text += Say(e.records == 1 ? txt::kMftRecordLost : txt::kMftRecordsLost, e.records);
  if (e.folders) text += Say(e.folders == 1 ? txt::kFolderNotWhole : txt::kFoldersNotWhole, e.folders);
  return text;
}

// Sums the three counters field by field, so that one message can cover every volume.
void AddErrors(VolumeReadErrors& total, const VolumeReadErrors& e) {
  total.sectors += e.sectors;
  total.records += e.records;
  total.folders += e.folders;
}

// Files and folders the file systems gave, the root and lost-files folders aside.
uint64_t ListedRecords(const std::vector<VolumeRecord>& volumes) {
  // Only valid records count, so a volume whose table came back empty adds nothing. RunLsCommand
  // uses a total of 0 to recognise a listing that read nothing.
  uint64_t n = 0;
  for (const VolumeRecord& v : volumes)
    for (uint32_t i = kRootIndex + 1; i < v.file_count; ++i)
      if (IsValidRecord(v, i)) ++n;
  return n;
}

// One row of the text listing, indented by its depth.
void PrintRow(const FileRecord& r, int depth, const std::string& where = "") {
  // The indent is two spaces per level plus two: depth 0 gets 2 spaces, depth 2 gets 6. Folders
  // end in '/'; files show their size and, when set, their modification time. Names and locations
  // go through TerminalSafe.
  std::cout << std::string(2 * (depth + 1), ' ') << TerminalSafe(r.name);
  if (r.is_dir()) {
    std::cout << "/";
  } else {
    std::cout << "  " << r.size;
    if (r.mtime) std::cout << "  " << TimeText(r.mtime);
  }
  if (r.is_deleted()) std::cout << Say(txt::kMarkDeleted);
  if (r.flags & kFlagGuessedExtents) std::cout << Say(txt::kMarkGuessed);
  if (r.flags & kFlagPartlyRead) std::cout << Say(txt::kMarkPartlyRead);
  if (!where.empty()) std::cout << "  [" << TerminalSafe(where) << "]";
  std::cout << "\n";
}

// A view: its title, then its folders and files; each file says where it lies
// ("volume:path").
void PrintViewText(const FoundFileStore& store, ViewKind kind, const ListingChoice& choice) {
  std::cout << ViewTitle(store, kind) << "\n";
  // Volume numbers are shown as row.volume minus kFoundVolumeIndex, the same numbering that
  // preview's --volume adds back. Folders get no location.
  WalkView(store, kind, choice, [&](const ViewRow& row) {
    PrintRow(row.record, row.depth,
             row.record.is_dir() ? "" : std::to_string(row.volume - kFoundVolumeIndex) + ":" + row.volume_path);
  });
}

void PrintText(const FoundFileStore& store, const std::vector<PathGlob>& globs, const ListingChoice& choice) {
  const uint32_t count = store.VolumeCount();
  // Real volumes start at kFirstRealVolume, so a store holding no more than that has nothing the
  // file systems listed.
  if (count <= kFirstRealVolume) std::cout << Say(txt::kNoVolumes) << "\n";
  for (uint32_t i = kFirstRealVolume; i < count; ++i) {
    store.ReadVolume(i, [&](const VolumeRecord& v) {
      std::ostringstream serial;
      serial << std::hex << v.serial;
      std::cout << TerminalSafe(store.Title(i)) << "  "
                << Say(txt::kVolumeHead, FsName(v.fs_kind), v.start_lba, v.sector_count, serial.str()) << "\n";
      if (v.read_errors.any()) std::cout << "  " << Say(txt::kReadErrorsHead) << ReadErrorText(v.read_errors) << "\n";
      // The marks are passed to Walk only when --path globs or a filter are in force; otherwise
      // Walk gets nullptr instead of the mark vector.
      const std::vector<uint8_t> marks = ShownRecords(v, globs, choice.filtered);
      const bool marked = !globs.empty() || choice.filtered;
      Walk(
          v, marked ? &marks : nullptr, [&](const Row& row) { PrintRow(*row.record, row.depth); },
          SortedChildren(v, choice));
    });
  }
}

// The listing as one JSON document, written row by row (WriteVolumesJson).
// With a view, "volumes" holds the view alone and "view" names it.
void PrintJson(const FoundFileStore& store, const VolumeReadErrors& total, const std::vector<PathGlob>& globs,
               uint64_t offset, const LsSelect& select, const ListingChoice& choice) {
  // The array is indexed by the ViewKind value, so the order of these names follows that enum's
  // values.
  static const char* const kViewNames[kViewKinds] = {"type", "ctime", "mtime"};
  std::vector<uint32_t> addresses;
  for (uint32_t i = kFirstRealVolume; i < store.VolumeCount(); ++i) addresses.push_back(i);
  // The outer object is written by hand around the helpers' output, so the commas and the closing
  // brace here must fit what the helpers emit.
  std::cout << "{\"offset\":" << offset;
  if (select.view) std::cout << ",\"view\":\"" << kViewNames[*select.view] << "\"";
  std::cout << ",\"volumes\":";
  if (select.view) WriteViewJson(std::cout, store, *select.view, choice);
  else WriteVolumesJson(std::cout, store, addresses, globs, choice);
  // read_errors is the sum that RunLsCommand built over every listed volume.
  std::cout << ",\"read_errors\":" << VolumeErrorsJson(total).dump() << "}\n";
}

}  // namespace

CLI::App* AddLsCommand(CLI::App& app, LsOptions& options) {
  CLI::App* cmd = app.add_subcommand("ls", Say(txt::kHelpLs));
  cmd->add_option("SOURCE", options.source, Say(txt::kHelpSource))->required();
  AddOffsetOption(*cmd, options.offset);
  cmd->add_flag("--json", options.json, Say(txt::kHelpJson));
  auto* deleted = cmd->add_flag("--deleted", options.deleted_only, Say(txt::kHelpLsDeleted));
  auto* existing = cmd->add_flag("--existing", options.existing_only, Say(txt::kHelpLsExisting));
  // --deleted and --existing are refused together at parse time; RunLsCommand picks the view from
  // whichever one is set.
  deleted->excludes(existing);
  cmd->add_option("--path", options.paths, Say(txt::kHelpLsPath))
      ->type_name("GLOB");
  cmd->add_flag("--ignore-case", options.ignore_case, Say(txt::kHelpIgnoreCase));
  // The view is stored as text in LsSelectText; ReadLsSelect turns it, the sizes, the times and
  // the sort key into LsSelect.
  cmd->add_option("--view", options.select.view, Say(txt::kHelpLsView))
      ->check(CLI::IsMember({"type", "ctime", "mtime"}))
      ->type_name("type|ctime|mtime");
  cmd->add_option("--name", options.select.name, Say(txt::kHelpLsName))->type_name("TEXT");
  cmd->add_option("--min-size", options.select.min_size, Say(txt::kHelpLsMinSize))->type_name("SIZE");
  cmd->add_option("--max-size", options.select.max_size, Say(txt::kHelpLsMaxSize))->type_name("SIZE");
  cmd->add_option("--after", options.select.after, Say(txt::kHelpLsAfter))->type_name("TIME");
  cmd->add_option("--before", options.select.before, Say(txt::kHelpLsBefore))->type_name("TIME");
  cmd->add_option("--sort", options.select.sort, Say(txt::kHelpLsSort))->type_name("KEY[,desc]");
  return cmd;
}

int RunLsCommand(const LsOptions& options) {
  LsSelect select;
  std::string refused;
  // A bad --view, --name, size, time or sort text stops here with exit 1, before the interrupt
  // handler is installed or the source is opened.
  if (!ReadLsSelect(options.select, select, refused)) {
    std::cerr << Say(txt::kUsageError, refused) << "\n" << Say(txt::kUsageHint) << "\n";
    return 1;
  }
  platform::InstallInterruptHandler();
  std::atomic<int> scan_state{0};
  std::atomic<bool> done{false};
  // Ctrl-C asks the readers to stop, as the scan's stop button does.
  std::thread watch([&] {
    while (!done.load()) {
      if (platform::StopRequested()) scan_state.store(kScanStopped);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  ListOptions list;
  list.scan_state = &scan_state;
  list.view_start = options.offset;
  std::vector<VolumeRecord> volumes;
  platform::SourceOpenResult why;
  CSectorSource probe;
  // The probe is opened and closed only to get OpenCommandSource's exit code for a source that
  // cannot be opened. ListSource works from the path and is skipped when the probe failed.
  const int unopened = OpenCommandSource(options.source, options.offset, probe);
  CloseSource(probe);
  const bool listed = unopened == 0 && ListSource(options.source, list, volumes, &why);
  // The watcher is stopped before the results are checked, so scan_state no longer changes.
  done.store(true);
  watch.join();
  if (unopened != 0) return unopened;
  if (StopRequested(&scan_state)) {
    std::cerr << "trovium-cli: " << Say(txt::kStopped) << "\n";
    return 130;
  }
  // A failed listing still goes on, so the empty store prints its no-volumes line (or an empty
  // JSON listing) before exit 2.
  if (!listed && options.offset != 0)
    std::cerr << "trovium-cli: " << Say(txt::kNothingAtOffset, options.offset, options.source) << "\n";
  else if (!listed)
    std::cerr << "trovium-cli: " << Say(txt::kNothingRecognised, options.source) << "\n";
  VolumeReadErrors errors;
  for (const VolumeRecord& v : volumes) AddErrors(errors, v.read_errors);
  // Read errors that left nothing to list fail the listing; others are told
  // and the listing shows what could be read.
  const bool nothing_read = listed && errors.any() && ListedRecords(volumes) == 0;
  if (errors.any()) {
    const std::string head =
        nothing_read ? Say(txt::kListingNothingRead, options.source) : std::string(Say(txt::kListingIncomplete));
    std::cerr << "trovium-cli: " << head << ReadErrorText(errors) << "\n";
  }
  FoundFileStore store;
  // The flags exclude each other at parse time, so at most one of the first two branches can
  // apply.
  const ListingView view = options.deleted_only    ? ListingView::kDeleted
                           : options.existing_only ? ListingView::kExisting
                                                   : ListingView::kAll;
  LoadListing(store, std::move(volumes), view, options.source, options.offset);
  const std::vector<PathGlob> globs = CompilePathGlobs(options.paths, options.ignore_case);
  ListingChoice choice;
  choice.sort = select.sort;
  choice.ascending = select.ascending;
  // A filter marks its matches in the store and sets the filter mode; choice.filtered then makes
  // the printers pass those marks on.
  if (select.filter) {
    store.ApplyFilter(*select.filter);
    store.SetFilterMode(kFilterResults);
    choice.filtered = true;
  }
  // Views need each real volume classified first; the plain listing skips this work.
  if (select.view)
    for (uint32_t i = kFirstRealVolume; i < store.VolumeCount(); ++i) store.ClassifyVolume(i);
  if (options.json) PrintJson(store, errors, globs, options.offset, select, choice);
  else if (select.view) PrintViewText(store, *select.view, choice);
  else PrintText(store, globs, choice);
  // Read errors that left nothing to list: the code scan gives a source it
  // could not read at all.
  return !listed ? 2 : nothing_read ? 1 : 0;  // nothing read: as a source that cannot be read
}

}  // namespace trovium::cli
