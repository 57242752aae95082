/*
 * Runs the `sectors` subcommand, which takes a census of the structure kinds found sector by
 * sector in a source and prints each kind with its count and some of its LBAs. Progress is drawn
 * on stderr only when stderr is a terminal, and the progress callback also checks for Ctrl-C. A
 * stopped census exits with 130 without printing results, while failed reads only add a warning
 * before the normal output.
 */
#include "cmd_sectors.h"
#include "cli_text.h"
#include "source_view.h"


#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>

#include "platform/interrupt.h"
#include "platform/source_file.h"
#include "scan/kind_names.h"
#include "scan/sector_census.h"

namespace trovium::cli {
namespace {

// The LBA cap per kind handed to RunSectorCensus, which is larger for JSON than for text.
constexpr size_t kJsonLbasPerKind = 1000;
constexpr size_t kTextLbasPerKind = 10;

// "done/total sectors, percent, speed, remaining" on one rewritten line, at
// most a few times a second.
class ProgressLine {
 public:
  bool Update(uint64_t done, uint64_t total) {
    auto now = std::chrono::steady_clock::now();
    // Redraws at most every 250 ms, but the final call (done == total) always draws, so the line
    // ends at 100%.
    if (done < total && now - last_ < std::chrono::milliseconds(250)) return true;
    last_ = now;
    double seconds = std::chrono::duration<double>(now - start_).count();
    // Sectors are taken as 512 bytes, so 2048 sectors in 1 s shows as 1.0 MB/s.
    double mb_per_s = seconds > 0 ? static_cast<double>(done) * 512.0 / 1048576.0 / seconds : 0.0;
    // Remaining time scales the elapsed time by the part still to do: 25% done after 10 s gives 30
    // s.
    double remaining = done > 0 && done < total ? seconds * static_cast<double>(total - done) / static_cast<double>(done) : 0.0;
    char percent[16], speed[32], left[32];
    std::snprintf(percent, sizeof percent, "%5.1f",
                  total ? 100.0 * static_cast<double>(done) / static_cast<double>(total) : 100.0);
    std::snprintf(speed, sizeof speed, "%.1f", mb_per_s);
    std::snprintf(left, sizeof left, "%.0f", remaining);
    const std::string line = Say(txt::kSectorsProgress, done, total, percent, speed, left);
    std::fprintf(stderr, "\r%s", line.c_str());
    // Completion ends the rewritten line, so the output that follows starts on its own line.
    if (done >= total) std::fputc('\n', stderr);
    return true;
  }
  void Finish() { std::fputc('\n', stderr); }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point last_{};
};

void PrintText(const std::string& source, uint64_t offset, const SectorCensus& census) {
  std::cout << Say(txt::kSource, source) << "\n";
  if (offset != 0) std::cout << Say(txt::kOffsetLine, offset) << "\n";
  std::cout << Say(txt::kSectorCount, census.sectors) << "\n";
  if (census.kinds.empty()) std::cout << Say(txt::kNoStructures) << "\n";
  for (const KindCount& k : census.kinds) {
    std::cout << Say(txt::kKindLine, static_cast<int>(k.kind), KindName(k.kind), k.count);
    // At most kTextLbasPerKind LBAs are printed, and ", ..." is added when the kind occurs more
    // often than that.
    for (size_t i = 0; i < k.lbas.size() && i < kTextLbasPerKind; ++i) std::cout << (i ? ", " : "") << k.lbas[i];
    if (k.count > kTextLbasPerKind) std::cout << ", ...";
    std::cout << "\n";
  }
}

void PrintJson(uint64_t offset, const SectorCensus& census) {
  nlohmann::ordered_json kinds = nlohmann::ordered_json::array();
  for (const KindCount& k : census.kinds) {
    kinds.push_back({{"kind", k.kind}, {"kind_name", KindName(k.kind)}, {"count", k.count}, {"lbas", k.lbas}});
  }
  nlohmann::ordered_json out = {{"offset", offset}, {"sectors", census.sectors}, {"kinds", kinds}};
  std::cout << out.dump() << "\n";
}

}  // namespace

CLI::App* AddSectorsCommand(CLI::App& app, SectorsOptions& options) {
  CLI::App* cmd = app.add_subcommand("sectors", Say(txt::kHelpSectors));
  cmd->add_option("SOURCE", options.source, Say(txt::kHelpSource))->required();
  AddOffsetOption(*cmd, options.offset);
  cmd->add_flag("--json", options.json, Say(txt::kHelpJson));
  return cmd;
}

int RunSectorsCommand(const SectorsOptions& options) {
  CSectorSource source;
  if (const int unopened = OpenCommandSource(options.source, options.offset, source); unopened != 0) return unopened;
  platform::InstallInterruptHandler();
  const bool show_progress = platform::StderrIsTerminal();
  ProgressLine line;
  auto progress = [&](uint64_t done, uint64_t total) {
    if (show_progress) line.Update(done, total);
    // Returning false asks the census to stop, which shows up as census.stopped.
    return !platform::StopRequested();
  };
  SectorCensus census;
  bool ran = RunSectorCensus(source, options.json ? kJsonLbasPerKind : kTextLbasPerKind, progress, census);
  if (!ran) {
    std::cerr << "trovium-cli: " << Say(txt::kNoReadBuffer) << "\n";
    return 1;
  }
  if (census.stopped) {
    // Only a stopped census needs this newline, because a finished one already got it from Update.
    if (show_progress) line.Finish();
    std::cerr << "trovium-cli: " << Say(txt::kStoppedAfter, census.sectors) << "\n";
    return 130;
  }
  // Failed reads are only warned about; the census is still printed and the exit code stays 0.
  if (census.failed_reads > 0) {
    std::cerr << "trovium-cli: " << Say(txt::kReadsFailed, census.failed_reads) << "\n";
  }
  if (options.json) PrintJson(options.offset, census);
  else PrintText(options.source, options.offset, census);
  return 0;
}

}  // namespace trovium::cli
