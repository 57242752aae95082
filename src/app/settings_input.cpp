/*
 * Checks and applies what the user entered in the scan-settings dialog. It parses the typed
 * decimal sector numbers of the priority range and requires that range to lie inside the scan
 * range. It then writes the option check boxes into ScanSettings through a table of member
 * pointers. ApplySettingsInput starts from the prepared settings. On any range error it returns
 * them with the priority fields unchanged, together with the error text.
 */
#include "app/settings_input.h"

#include <cinttypes>
#include <cstdio>

namespace trovium::app {
namespace {

constexpr size_t kMaxSectorDigits = 20;  // UINT64_MAX has 20 digits
constexpr size_t kShortText = 3;         // texts this short mean "no range"

}  // namespace

std::optional<uint64_t> ParseSectorText(std::string_view text) {
  // Only plain digits are accepted: no sign, spaces or separators. More than 20 characters is
  // rejected at once. The per-digit check catches 20-digit values above UINT64_MAX, so
  // "18446744073709551616" fails on its last digit.
  if (text.empty() || text.size() > kMaxSectorDigits) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // With integer division, value × 10 + digit stays within UINT64_MAX exactly when value ≤
    // (UINT64_MAX − digit) / 10. The test therefore rejects overflow before it happens.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::string SectorText(uint64_t sectors) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%" PRIu64, sectors);
  return buf;
}

// Shifting by 21 gives whole GB of 2^21 sectors, rounded down: 3,000,000 sectors shows "1(GB)".
std::string SectorGibText(uint64_t sectors) { return SectorText(sectors >> 21) + "(GB)"; }

std::string PriorityTypingError(std::string_view text, PriorityEdit edit) {
  // Empty text is not an error. Any non-empty text that does not parse gets the typing message for
  // its field.
  if (text.empty() || ParseSectorText(text)) return {};
  return edit == PriorityEdit::kStart ? kPriorityStartTypingText : kPrioritySizeTypingText;
}

std::string PriorityLabelText(std::string_view text) {
  // Texts of three characters or fewer show "0(GB)". Longer texts that do not parse also show 0.
  if (text.size() <= kShortText) return "0(GB)";
  return SectorGibText(ParseSectorText(text).value_or(0));
}

const std::array<SettingsOption, kSettingsOptionCount>& SettingsOptions() {
  static const std::array<SettingsOption, kSettingsOptionCount> options = {{
      {&ScanSettings::AlignCarvedFiles, "文件起始地址簇对齐", true},
      {&ScanSettings::ShowAllFoundFiles, "显示所有文件", true},
      {&ScanSettings::AnalyseFat, "分析FAT/FAT32文件系统", true},
      {&ScanSettings::AnalyseNtfs, "分析NTFS文件系统", true},
      {&ScanSettings::AnalyseExfat, "分析EXFAT文件系统", true},
      {&ScanSettings::AnalyseGpt, "分析GPT分区表", true},
      {&ScanSettings::RereadFailedReads, "读磁盘失败后重读", true},
      {&ScanSettings::PreciseOfficeAnalysis, "精准分析微软Office文档", true},
      {&ScanSettings::FixIllegalNames, "修改非法文件名", false},
      {&ScanSettings::RemoveDuplicateFiles, "清除重复的文件", false},
      {&ScanSettings::ShowWhileScanning, "边扫描边显示", false},
  }};
  return options;
}

// A locked option is shown unchecked, and OptionEnabled shows it disabled.
bool OptionShownChecked(uint8_t value) { return value != kOptionLocked && OptionOn(value); }

bool OptionEnabled(uint8_t value) { return value != kOptionLocked; }

SettingsOutcome ApplySettingsInput(const ScanSettings& prepared, const SettingsInput& input) {
  SettingsOutcome out;
  out.settings = prepared;
  if (!PriorityTypingError(input.start_text, PriorityEdit::kStart).empty() ||
      !PriorityTypingError(input.size_text, PriorityEdit::kSize).empty()) {
    out.error = kPriorityRangeText;
    return out;
  }
  ScanSettings& s = out.settings;
  // The priority range is applied only when the size text is longer than three characters. A
  // shorter size leaves PriorityStart and PrioritySize as prepared, although the start text must
  // still pass the typing check.
  if (input.size_text.size() > kShortText) {
    const std::optional<uint64_t> start = ParseSectorText(input.start_text);
    // start - ScanRangeStart < ScanRangeCount, written so that nothing wraps.
    if (!start || *start < s.ScanRangeStart || *start - s.ScanRangeStart >= s.ScanRangeCount) {
      out.error = kPriorityStartText;
      return out;
    }
    const uint64_t size = ParseSectorText(input.size_text).value_or(0);
    // start + size <= range end, without adding past 2^64.
    if (size > s.ScanRangeCount - (*start - s.ScanRangeStart)) {
      out.error = kPrioritySizeText;
      return out;
    }
    s.PriorityStart = *start;
    s.PrioritySize = size;
  }
  const auto& options = SettingsOptions();
  for (size_t i = 0; i < options.size(); ++i) {
    uint8_t& value = s.*options[i].field;
    // An option marked keeps_lock whose value is kOptionLocked or above keeps that value. Every
    // other option becomes on or off from checked[i], matched by table index, so input.checked
    // must follow the table's order.
    if (options[i].keeps_lock && value >= kOptionLocked) continue;
    value = input.checked[i] ? kOptionOn : kOptionOff;
  }
  return out;
}

}  // namespace trovium::app
