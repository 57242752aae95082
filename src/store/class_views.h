#pragma once
// The classification views: every file of the real volumes grouped by file
// type, by creation day and by modification day. Each view is an array of
// ViewNodes whose directory nodes mirror a template volume (category / type,
// or year / month / day) and whose file nodes refer to the real records.
// Plain functions over plain data: the store calls them under its locks.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "store/volume_record.h"

namespace trovium {

enum ViewKind : uint32_t { kViewByType = 0, kViewByCtime = 1, kViewByMtime = 2, kViewKinds = 3 };

// Node indices below these are the template's; file nodes come after them.
inline constexpr uint32_t kTypeViewReserved = 237;
inline constexpr uint32_t kTimeViewReserved = 25080;
inline constexpr uint32_t kFirstTemplateYear = 1980;
inline constexpr uint32_t kLastTemplateYear = 2039;
inline constexpr uint32_t kFirstMonthIndex = 2040;
inline constexpr uint32_t kFirstDayIndex = 2760;

// Template volumes: one directory per category (index = id, 6..12) and per
// file type (index = code, 36..171); or per year (index = year), month
// (2040 + (year - 1980) * 12 + month - 1) and day
// (2760 + ((year - 1980) * 12 + month - 1) * 31 + day - 1).
VolumeRecord BuildTypeTemplate();
VolumeRecord BuildTimeTemplate();

// Template index of the day of a packed time; nothing for "no time", a year
// after 2039 (no template directory) or a date the calendar does not have
// (month 0 or above 12, day 0 or past the month's end).
std::optional<uint32_t> DayIndex(PackedTime t);

// Year and month template indices above a day index.
uint32_t MonthOfDay(uint32_t day_index);
uint32_t YearOfMonth(uint32_t month_index);

struct ClassView {
  std::vector<ViewNode> nodes;  // size() is the capacity; node i at position i
  uint32_t node_count = 0;      // one more than the highest node in use
  uint32_t shown_file_count = 0;
  bool full = false;            // a node could not be added: the view is incomplete
  std::vector<uint32_t> volumes;  // addresses of the volumes entered, each once
};

// An empty view of its kind: the reserved range and the root node 5.
ClassView NewClassView(ViewKind kind);

// The view's node at index when it is in use, else null.
const ViewNode* GetViewNode(const ClassView& view, uint32_t index);

// Called every 1879 records with the index reached and the volume's file_count.
using ClassifyProgressFn = std::function<void(uint32_t reached, uint32_t total)>;

// Enters every file (state 0 or 1) of volume `address` into the three views:
// by type when its type code is 36..171, by creation and by modification day
// when DayIndex gives one. The directory nodes are made on first use. A volume
// already entered is not entered again. False when stopped by `scan_state`.
bool ClassifyVolume(std::array<ClassView, kViewKinds>& views, const VolumeRecord& v, uint32_t address,
                    const std::atomic<int>* scan_state = nullptr, const ClassifyProgressFn& progress = {});

// Counts the files below every directory node into the `subtree_file_count`
// of its template record, and the root's count into the view's
// shown_file_count (returned).
uint32_t RecountView(ClassView& view, VolumeRecord& template_volume);

}  // namespace trovium
