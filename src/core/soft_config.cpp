/*
 * Loads the edition's configuration from two data files and publishes it for lookups from any
 * thread. LoadSoftConfig finds the files and LoadSoftConfigFromFiles reads them.
 * LoadSoftConfigFrom parses Base.dat, checks the archive's size and MD5, then ParseRecoveryArchive
 * unscrambles the archive and adds the edition's text and splash to the same config; only a fully
 * parsed config reaches Publish. Publish sets six atomic video switches from the new table and
 * swaps a shared_ptr under a mutex; readers take a Snapshot, so a later load never changes a
 * config they already hold. GetSoftCfg checks test overrides, kept in their own locked map, before
 * the published table.
 */
#include "core/soft_config.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "core/md5.h"
#include "core/recovery_scramble.h"
#include "core/shipped_recovery.h"
#include "core/text_convert.h"
#include "core/zip_memory.h"
#include "platform/fs_info.h"
#include "platform/paths.h"

namespace trovium {
namespace {

// The configuration text and the splash are small; anything larger is damage.
constexpr uint64_t kEntryMax = 16u << 20;

// The mutex guards only the pointer. The SoftConfig it points to is const, so a reader's copy of
// the pointer stays valid after a later publish.
struct Published {
  std::mutex lock;
  std::shared_ptr<const SoftConfig> config;
};

// A function-local static is built on first use, so its construction does not depend on the order
// in which other files' statics are initialized.
Published& Current() {
  static Published published;
  return published;
}

// Copies the shared_ptr under the lock, and the caller then reads the config without the lock. The
// result is null until the first successful load.
std::shared_ptr<const SoftConfig> Snapshot() {
  Published& p = Current();
  std::lock_guard<std::mutex> guard(p.lock);
  return p.config;
}

// The switches are atomics read without the config lock. All start false until a load or a Set
// call.
struct Switches {
  std::atomic<bool> mov_frag{false}, mts_frag{false}, sample_size{false}, sample01{false}, sample02{false},
      sample20{false};
};

Switches& CurrentSwitches() {
  static Switches switches;
  return switches;
}

// Builds the key list handed to ParseConfigText. For each name it gives the "Default-" form first
// and then the edition's form; with version "V1", "SaveDir" gives "Default-SaveDir:" and
// "V1-SaveDir:". That is two keys per name, 38 in all.
std::vector<std::string> ConfigLineKeys(const std::string& version) {
  std::vector<std::string> keys;
  for (const std::string& name : SoftConfigKeyNames()) {
    keys.push_back("Default-" + name + ":");
    keys.push_back(version + "-" + name + ":");
  }
  return keys;
}

// A switch is on only when its key's value is exactly "1"; a missing key reads as "" and turns it
// off. The switches are stored before the pointer swap. A load overwrites whatever
// SetVideoRecoveryMode or SetVideoSampleFinders set before it.
void Publish(std::shared_ptr<const SoftConfig> config) {
  Switches& s = CurrentSwitches();
  const auto on = [&](const char* key) { return LookupSoftCfg(*config, key) == "1"; };
  s.mov_frag = on("MovFragRecovery");
  s.mts_frag = on("MtsFragRecovery");
  s.sample_size = on("VideoSampleSize");
  s.sample01 = on("VideoSample01");
  s.sample02 = on("VideoSample02");
  s.sample20 = on("VideoSample20");
  Published& p = Current();
  std::lock_guard<std::mutex> guard(p.lock);
  p.config = std::move(config);
}

}  // namespace

// The order of this list fixes the order of the keys ConfigLineKeys builds.
const std::vector<std::string>& SoftConfigKeyNames() {
  static const std::vector<std::string> names = {
      "Company",       "SingleRunStr",  "SaveDir",       "Splash",          "ParseFileSys",    "ShowAllFile",
      "ClassifyFile",  "SetParam",      "MustScanEnd",   "VideoSampleSize", "VideoSample01",   "VideoSample02",
      "VideoSample20", "MtsFragRecovery", "MovFragRecovery", "ShowUsbDev",  "LocalName",       "ShowDev",
      "NewMenu"};
  return names;
}

// The config is left untouched on failure, because brand, version and table are assigned only
// after every check passes.
bool ParseBaseDat(ByteView base_dat, SoftConfig& config) {
  ConfigTable table;
  ParseConfigText(base_dat, {"Brand:", "Version:", "Owner:"}, table);
  const std::string* brand = FindConfigValue(table, "Brand:");
  const std::string* version = FindConfigValue(table, "Version:");
  if (!brand || !version || brand->empty() || version->empty() || table.pairs.size() < 3) return false;
  config.brand = *brand;
  config.version = *version;
  config.table = std::move(table);
  return true;
}

// Takes the bytes by value because the unscramble works on them in place. It must run after
// ParseBaseDat: the entry names come from config.brand and config.version. The text's pairs are
// added to the table that already holds Base.dat's keys.
bool ParseRecoveryArchive(std::vector<uint8_t> scrambled, SoftConfig& config) {
  ScrambleRecoveryUnits(scrambled.data(), scrambled.size());
  ByteView archive(scrambled.data(), scrambled.size());
  std::vector<uint8_t> text;
  if (!ReadZipEntry(archive, config.brand + "/VerCfg.txt", kEntryMax, text)) return false;
  ParseConfigText(ByteView(text.data(), text.size()), ConfigLineKeys(config.version), config.table);
  // The splash is optional: without it the splash window has no picture.
  if (!ReadZipEntry(archive, config.brand + "/" + config.version + ".bmp", kEntryMax, config.splash_bitmap)) {
    config.splash_bitmap.clear();
  }
  return true;
}

// Builds into a fresh SoftConfig, so any failure returns false and leaves the published config as
// it was. The size is compared before the MD5, so a file of the wrong size is rejected without
// hashing.
bool LoadSoftConfigFrom(ByteView base_dat, ByteView recovery_dat, uint64_t expected_size,
                        std::string_view expected_md5) {
  auto config = std::make_shared<SoftConfig>();
  if (!ParseBaseDat(base_dat, *config)) return false;
  if (recovery_dat.size() != expected_size) return false;
  if (Md5Hex(recovery_dat.data(), recovery_dat.size()) != expected_md5) return false;
  // A copy is needed because the unscramble writes into its bytes, while recovery_dat is a
  // read-only view.
  std::vector<uint8_t> bytes(recovery_dat.data(), recovery_dat.data() + recovery_dat.size());
  if (!ParseRecoveryArchive(std::move(bytes), *config)) return false;
  Publish(std::move(config));
  return true;
}

// An empty path fails at once. Each file is read with kSoftConfigFileMax as its limit.
bool LoadSoftConfigFromFiles(const std::string& base_path, const std::string& recovery_path,
                             uint64_t expected_size, std::string_view expected_md5) {
  std::vector<uint8_t> base, recovery;
  if (base_path.empty() || recovery_path.empty()) return false;
  if (!platform::ReadWholeFile(base_path, kSoftConfigFileMax, base)) return false;
  if (!platform::ReadWholeFile(recovery_path, kSoftConfigFileMax, recovery)) return false;
  return LoadSoftConfigFrom(ByteView(base.data(), base.size()), ByteView(recovery.data(), recovery.size()),
                            expected_size, expected_md5);
}

bool LoadSoftConfig() {
  return LoadSoftConfigFromFiles(platform::FindDataFile("Base.dat"), platform::FindDataFile("Recovery.dat"),
                                 ShippedRecoveryDatSize(), ShippedRecoveryDatMd5());
}

// Tries the edition's form before the default form and returns the first value found. With version
// "V1", "SaveDir:" is looked up as "V1-" plus the normalized key, then "default-" plus it.
std::string LookupSoftCfg(const SoftConfig& config, std::string_view key) {
  std::string normal = NormalizeConfigKey(key);
  if (const std::string* v = FindConfigValue(config.table, config.version + "-" + normal)) return *v;
  if (const std::string* v = FindConfigValue(config.table, "default-" + normal)) return *v;
  return "";
}

namespace {
std::mutex& OverrideLock() {
  static std::mutex lock;
  return lock;
}
std::map<std::string, std::string>& Overrides() {
  static std::map<std::string, std::string> table;
  return table;
}
}  // namespace

// The key is normalized the same way as in a lookup, so "SaveDir:" and "savedir" set the same
// override.
void SetSoftCfgOverrideForTesting(std::string_view key, std::string value) {
  std::lock_guard<std::mutex> hold(OverrideLock());
  Overrides()[NormalizeConfigKey(key)] = std::move(value);
}

void ClearSoftCfgOverridesForTesting() {
  std::lock_guard<std::mutex> hold(OverrideLock());
  Overrides().clear();
}

// Overrides win over the published table. The empty check skips normalizing the key when no test
// has set any override. The override lock is released before Snapshot takes the config lock, so
// the two locks are never held together.
std::string GetSoftCfg(std::string_view key) {
  {
    std::lock_guard<std::mutex> hold(OverrideLock());
    if (!Overrides().empty()) {
      auto it = Overrides().find(NormalizeConfigKey(key));
      if (it != Overrides().end()) return it->second;
    }
  }
  auto config = Snapshot();
  return config ? LookupSoftCfg(*config, key) : std::string();
}

// Only the exact text "1" counts as on; "true" or " 1" read as off.
bool IsSoftCfgOn(std::string_view key) { return GetSoftCfg(key) == "1"; }

std::string EditionBrand() {
  auto config = Snapshot();
  return config ? config->brand : std::string();
}

std::string EditionVersion() {
  auto config = Snapshot();
  return config ? config->version : std::string();
}

// Returns a copy of the bitmap.
std::vector<uint8_t> SplashBitmap() {
  auto config = Snapshot();
  return config ? config->splash_bitmap : std::vector<uint8_t>();
}

// MTS is set only when MOV is not, so this call never turns both on: (true, true) gives MOV on and
// MTS off.
void SetVideoRecoveryMode(bool mov, bool mts) {
  Switches& s = CurrentSwitches();
  s.mov_frag = mov;
  s.mts_frag = mts && !mov;
}

void SetVideoSampleFinders(bool sizes, bool marker01, bool marker02, bool marker20) {
  Switches& s = CurrentSwitches();
  s.sample_size = sizes;
  s.sample01 = marker01;
  s.sample02 = marker02;
  s.sample20 = marker20;
}

// These read the atomics directly. They change on a load or a Set call, independently of the
// published config.
bool MovFragRecovery() { return CurrentSwitches().mov_frag; }
bool MtsFragRecovery() { return CurrentSwitches().mts_frag; }
bool VideoSampleSize() { return CurrentSwitches().sample_size; }
bool VideoSample01() { return CurrentSwitches().sample01; }
bool VideoSample02() { return CurrentSwitches().sample02; }
bool VideoSample20() { return CurrentSwitches().sample20; }

}  // namespace trovium
