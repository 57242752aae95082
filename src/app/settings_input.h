#pragma once
// The rules of the scan-settings dialog without any toolkit: what the
// priority edits accept while the user types, what their size labels say,
// and how the dialog's fields become the settings block on OK. Each check
// answers with the text to show, empty when the input is accepted.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "scan/job_state.h"

namespace trovium::app {

inline constexpr char kPriorityStartTypingText[] = "优先扫描地址输入不合法!";
inline constexpr char kPrioritySizeTypingText[] = "优先扫描范围输入不合法!";
inline constexpr char kPriorityRangeText[] = "优先扫描范围不合法!";
inline constexpr char kPriorityStartText[] = "输入的优先扫描起始地址不合法！";
inline constexpr char kPrioritySizeText[] = "输入的优先扫描范围不合法！";

// A sector number or count as typed: decimal digits only, at most 20 of them,
// and no value beyond 64 bits. Sector numbers of disks over 2 TiB do not fit
// in 32 bits, so nothing narrower is used. Empty text is no number.
std::optional<uint64_t> ParseSectorText(std::string_view text);

// "%llu" of a sector number, as the edits show it.
std::string SectorText(uint64_t sectors);

// The size label beside an edit: sectors >> 21 as "%llu(GB)".
std::string SectorGibText(uint64_t sectors);

enum class PriorityEdit { kStart, kSize };

// While typing in a priority edit: empty when the text is accepted, else the
// refusal of that edit (the edit then gets its previous text back). Empty
// text is accepted while typing.
std::string PriorityTypingError(std::string_view text, PriorityEdit edit);

// The label of an accepted priority text: "0(GB)" for 3 characters or fewer.
std::string PriorityLabelText(std::string_view text);

// The option check boxes in the order the dialog shows them.
struct SettingsOption {
  uint8_t ScanSettings::*field;
  const char* text;
  // Taken from its check box only while its byte is below 2 (not locked by
  // the recovery mode); the others always take their box.
  bool keeps_lock;
};
inline constexpr size_t kSettingsOptionCount = 11;
const std::array<SettingsOption, kSettingsOptionCount>& SettingsOptions();

// A box shows bit 0 of its byte; a locked byte (2) shows it unchecked and disabled.
bool OptionShownChecked(uint8_t value);
bool OptionEnabled(uint8_t value);

// What the dialog holds when OK is pressed.
struct SettingsInput {
  std::string start_text;
  std::string size_text;
  std::array<bool, kSettingsOptionCount> checked{};
};

struct SettingsOutcome {
  std::string error;      // empty: accepted
  ScanSettings settings;  // the new block when accepted
};

// The OK rules against the block the dialog was shown with: the priority
// range (kept as prepared when the size text has 3 characters or fewer), then
// the options.
SettingsOutcome ApplySettingsInput(const ScanSettings& prepared, const SettingsInput& input);

}  // namespace trovium::app
