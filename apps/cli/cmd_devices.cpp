/*
 * Lists the drives and volumes EnumerateDevices reports, either as one JSON array of per-entry
 * objects or as one text line per entry. AddDevicesCommand binds the flags into DevicesOptions,
 * which main later hands to RunDevicesCommand. The hidden root options point the enumeration at
 * another sysfs, /dev and mountinfo tree. An empty result is still printed (an empty array in JSON
 * mode) before the exit code reports it.
 */
#include "cmd_devices.h"
#include "cli_text.h"

#include <CLI/CLI.hpp>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "core/size_text.h"
#include "fs/device_enum.h"

namespace trovium::cli {
namespace {

// Key order is kept by ordered_json: the common fields first, then the volume-only ones (drive
// letter, file system, label, mount point) for volumes alone, then the disk fields every entry
// carries.
nlohmann::ordered_json EntryJson(const DeviceEntry& e) {
  nlohmann::ordered_json j = {
      {"kind", e.kind == kDeviceDrive ? "drive" : "volume"},
      {"removable", e.removable != 0},
      {"start_lba", e.start_lba},
      {"sector_count", e.sector_count},
      {"display_name", e.display_name},
  };
  if (e.kind == kDeviceVolume) {
    j["name"] = e.drive_letter;
    j["volume_path"] = e.volume_path;
    j["free_sectors"] = e.free_sectors;
    j["fs_kind"] = e.fs_kind;
    j["fs_name"] = e.fs_name;
    j["label"] = e.label;
    j["serial"] = e.serial;
    j["mount_point"] = e.mount_point;
  }
  j["disk_number"] = e.disk_number;
  j["disk_name"] = e.disk_name;
  j["device_path"] = e.device_path;
  j["device_sectors"] = e.device_sectors;
  j["bus"] = e.bus;
  return j;
}

// Sizes are shown as bytes at 512 per sector. A volume adds its start sector and, when mounted,
// its mount point and free space. Any entry may end with the removable mark.
void PrintText(const std::vector<DeviceEntry>& list) {
  for (const DeviceEntry& e : list) {
    std::ostringstream line;
    if (e.kind == kDeviceDrive) {
      line << Say(txt::kDrive) << " " << e.disk_number << "  " << e.device_path << "  " << e.display_name << "  "
           << FormatBytes(e.sector_count * 512) << "  " << e.bus;
    } else {
      line << Say(txt::kVolume) << " " << e.disk_number << "  " << e.volume_path << "  " << e.display_name << "  "
           << FormatBytes(e.sector_count * 512) << Say(txt::kAtSector, e.start_lba);
      if (!e.mount_point.empty()) line << Say(txt::kMountedOn, e.mount_point, FormatBytes(e.free_sectors * 512));
    }
    if (e.removable) line << Say(txt::kRemovable);
    std::cout << line.str() << "\n";
  }
}

}  // namespace

CLI::App* AddDevicesCommand(CLI::App& app, DevicesOptions& options) {
  CLI::App* cmd = app.add_subcommand("devices", Say(txt::kHelpDevices));
  cmd->add_flag("--json", options.json, Say(txt::kHelpDevicesJson));
  // The number goes to EnumerateDevices unchanged; CLI11 refuses anything outside 0 to 3 before
  // the command runs.
  cmd->add_option("--list-type", options.list_type, Say(txt::kHelpListType))
      ->check(CLI::Range(0, 3));
  // Fake sysfs trees for the tests.
  cmd->add_option("--sysfs-root", options.roots.sysfs)->group("");
  // Like --sysfs-root, these take an empty group name, which keeps them out of the help text.
  cmd->add_option("--dev-root", options.roots.dev)->group("");
  cmd->add_option("--mountinfo", options.roots.mountinfo)->group("");
  return cmd;
}

// The list is printed before the enumeration's result is checked, so whatever was collected is
// still shown. Invalid UTF-8 in names becomes U+FFFD instead of making dump throw. The exit code
// is 1 only when EnumerateDevices reports nothing found.
int RunDevicesCommand(const DevicesOptions& options) {
  std::vector<DeviceEntry> list;
  const bool found = EnumerateDevices(options.list_type, list, options.roots);
  if (options.json) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const DeviceEntry& e : list) out.push_back(EntryJson(e));
    std::cout << out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  } else {
    PrintText(list);
  }
  if (!found) {
    std::cerr << "trovium-cli: " << Say(txt::kNoDevices) << "\n";
    return 1;
  }
  return 0;
}

}  // namespace trovium::cli
