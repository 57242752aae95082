// Every JSON document trovium-cli writes, checked against docs/json.schema.json:
// each key in real output is documented there with its type, and each key the
// schema says is always written is there.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/noise_jpeg.h"
#include "common/test_support.h"
#include "platform/fake_block_tree.h"

namespace trovium {
namespace {

namespace fs = std::filesystem;

// Parses the schema once, on first use, and keeps it for every later test. The parse is told not
// to throw, so a missing or malformed file gives a discarded value. That value is not an object,
// which is why each test first asserts Schema().is_object().
const nlohmann::json& Schema() {
  static const nlohmann::json schema = [] {
    std::ifstream in(std::string(TROVIUM_SOURCE_TESTDATA_DIR) + "/../../docs/json.schema.json");
    return nlohmann::json::parse(in, nullptr, false);
  }();
  return schema;
}

// Maps a JSON Schema type name onto nlohmann's value checks. "number" accepts integers too, while
// "integer" rejects 1.5. An unknown name matches nothing, so the walk reports it as a fault rather
// than letting it pass.
bool HasType(const nlohmann::json& value, const std::string& type) {
  if (type == "integer") return value.is_number_integer();
  if (type == "number") return value.is_number();
  if (type == "string") return value.is_string();
  if (type == "boolean") return value.is_boolean();
  if (type == "array") return value.is_array();
  if (type == "object") return value.is_object();
  if (type == "null") return value.is_null();
  return false;
}

// The part of JSON Schema the document uses: type (one or a list), closed
// objects with properties and required, arrays with items. Every fault is
// added to `faults` with the key's path.
void Walk(const nlohmann::json& schema, const nlohmann::json& value, const std::string& at,
          std::vector<std::string>& faults, std::set<std::string>& keys_seen) {
  const nlohmann::json& type = schema["type"];
  bool typed = false;
  // A list of types is satisfied by any one of them. For example, ["string", "null"] accepts both
  // "abc" and null.
  if (type.is_array()) {
    for (const auto& t : type) typed = typed || HasType(value, t.get<std::string>());
  } else {
    typed = HasType(value, type.get<std::string>());
  }
  // A value of the wrong type is reported once and not descended into, so its own keys are neither
  // checked nor added to keys_seen.
  if (!typed) {
    faults.push_back(at + ": " + value.type_name() + " where the schema says " + type.dump());
    return;
  }
  if (value.is_object()) {
    const nlohmann::json& props = schema["properties"];
    for (const auto& [key, item] : value.items()) {
      // Every key found is recorded under its dotted path, even an undocumented one. This lets
      // callers confirm that an expected key really appeared in some output.
      keys_seen.insert(at + "." + key);
      // Objects are treated as closed: a key missing from "properties" is a fault, and its value
      // is skipped.
      if (!props.contains(key)) {
        faults.push_back(at + "." + key + ": not documented");
        continue;
      }
      Walk(props[key], item, at + "." + key, faults, keys_seen);
    }
    // Required keys are checked after the present ones, so one object can report both undocumented
    // and missing keys.
    for (const auto& key : schema["required"])
      if (!value.contains(key.get<std::string>())) faults.push_back(at + "." + key.get<std::string>() + ": missing");
  } else if (value.is_array()) {
    // All array elements share one path ending in "[]". Keys from every element therefore merge: a
    // key seen in any one file of any volume is recorded as ls.volumes[].files[].key.
    for (const auto& item : value) Walk(schema["items"], item, at + "[]", faults, keys_seen);
  }
}

// Checks one document; returns the keys it held (paths with [] for arrays).
std::set<std::string> ExpectMatches(const std::string& name, const std::string& text) {
  // The document name labels every failure, selects the definition under $defs, and prefixes every
  // recorded path.
  SCOPED_TRACE(name);
  std::set<std::string> keys;
  const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  // On a parse failure, only the first 500 characters of the output are shown to keep the message
  // readable.
  EXPECT_FALSE(doc.is_discarded()) << text.substr(0, 500);
  if (doc.is_discarded()) return keys;
  const nlohmann::json& schema = Schema()["$defs"][name];
  std::vector<std::string> faults;
  Walk(schema, doc, name, faults, keys);
  for (const std::string& f : faults) ADD_FAILURE() << f;
  return keys;
}

std::string Fixture(const std::string& name) { return test::TestDataPath("fixtures/" + name); }

// Every command whose JSON is tested below needs its own definition under $defs. Without one, the
// walk would have no schema to check against.
TEST(CliJsonSchema, SchemaIsReadable) {
  ASSERT_TRUE(Schema().is_object());
  for (const char* doc : {"ls", "scan", "sectors", "devices", "recover", "report", "preview"})
    EXPECT_TRUE(Schema()["$defs"].contains(doc)) << doc;
}

TEST(CliJsonSchema, Ls) {
  ASSERT_TRUE(Schema().is_object());
  std::set<std::string> seen;
  // Keys are merged over three images, and the checks below run on the union, so each expected key
  // needs to appear in only one image.
  for (const char* image : {"disk-mbr.img", "fat16.img", "ntfs.img"}) {
    const test::CommandResult r = test::RunCli("ls --json '" + Fixture(image) + "' 2>/dev/null");
    ASSERT_EQ(r.exit_code, 0) << image;
    for (const std::string& k : ExpectMatches("ls", r.out)) seen.insert(k);
  }
  // The fixtures hold files, folders and deleted ones: each always-written key shows up.
  EXPECT_TRUE(seen.count("ls.volumes[].files[].state_name"));
  EXPECT_TRUE(seen.count("ls.volumes[].files[].mtime"));
}

TEST(CliJsonSchema, LsViewsAndFilters) {
  ASSERT_TRUE(Schema().is_object());
  std::set<std::string> seen;
  // Each argument set changes the document's shape (the view, the sort order, the filters), and
  // all three must still fit the single "ls" definition.
  for (const char* args : {"--view type", "--view ctime --sort size,desc", "--name '*.txt' --after 2000-01-01"}) {
    const test::CommandResult r = test::RunCli("ls --json '" + Fixture("ntfs.img") + "' " + args + " 2>/dev/null");
    ASSERT_EQ(r.exit_code, 0) << args;
    for (const std::string& k : ExpectMatches("ls", r.out)) seen.insert(k);
  }
  EXPECT_TRUE(seen.count("ls.view"));
  EXPECT_TRUE(seen.count("ls.volumes[].files[].volume_path"));
}

TEST(CliJsonSchema, ScanToStandardOutput) {
  ASSERT_TRUE(Schema().is_object());
  // "--json -" sends the scan document to standard output instead of a file, where RunCli captures
  // it.
  const test::CommandResult r = test::RunCli("scan '" + Fixture("disk-mbr.img") + "' --json - 2>/dev/null");
  ASSERT_EQ(r.exit_code, 0);
  const std::set<std::string> seen = ExpectMatches("scan", r.out);
  EXPECT_TRUE(seen.count("scan.files[].status_name"));
  EXPECT_TRUE(seen.count("scan.hits[].kind_name"));
  // The volumes of the post-scan processing, in the schema of ls.
  EXPECT_TRUE(seen.count("scan.volumes[].files[].mtime"));
  EXPECT_TRUE(seen.count("scan.volumes[].file_count"));
  EXPECT_TRUE(seen.count("scan.timing.post_scan_seconds"));
}

// "找到的文件" among the scan's volumes: carved files in their type folders.
TEST(CliJsonSchema, ScanWithCarvedFiles) {
  ASSERT_TRUE(Schema().is_object());
  test::TempDir dir;
  // The fixed seed makes the 4 MiB of random bytes, and the JPEG drawn after them from the same
  // generator, the same on every run.
  std::mt19937 rng(3);
  std::vector<uint8_t> image(4u << 20);
  for (uint8_t& b : image) b = static_cast<uint8_t>(rng());
  const std::vector<uint8_t> jpeg = test::NoiseJpeg(rng, 20000);
  // The JPEG starts at byte 64 * 512 = 32768, that is at sector 64. This is why the carved file's
  // data_lba is expected to be 64.
  std::copy(jpeg.begin(), jpeg.end(), image.begin() + 64 * 512);
  ASSERT_TRUE(test::WriteFile(dir.File("carved.img"), image));
  const test::CommandResult r = test::RunCli("scan '" + dir.File("carved.img") + "' --json - 2>/dev/null");
  ASSERT_EQ(r.exit_code, 0);
  const std::set<std::string> seen = ExpectMatches("scan", r.out);
  EXPECT_TRUE(seen.count("scan.volumes[].files[].type_name"));
  const nlohmann::json doc = nlohmann::json::parse(r.out, nullptr, false);
  ASSERT_TRUE(doc.is_object());
  // The random image holds no file system, so the only volume is the one for carved files. That
  // volume has index 0 and an empty fs.
  ASSERT_EQ(doc["volumes"].size(), 1u);
  const nlohmann::json& found = doc["volumes"][0];
  EXPECT_EQ(found["index"], 0);
  EXPECT_EQ(found["fs"], "");
  EXPECT_EQ(found["file_count"], 1);
  // The test takes the last entry of files, and compares only the name after the last '/', because
  // the folder in front of it is not fixed here.
  const nlohmann::json& file = found["files"].back();
  EXPECT_EQ(file["path"].get<std::string>().substr(file["path"].get<std::string>().rfind('/')), "/40.jpg");
  EXPECT_EQ(file["size"], jpeg.size());
  EXPECT_EQ(file["data_lba"], 64);
  EXPECT_EQ(file["type_name"], "jpg");
}

TEST(CliJsonSchema, Sectors) {
  ASSERT_TRUE(Schema().is_object());
  const test::CommandResult r = test::RunCli("sectors --json '" + Fixture("disk-mbr.img") + "' 2>/dev/null");
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_TRUE(ExpectMatches("sectors", r.out).count("sectors.kinds[].kind_name"));
}

TEST(CliJsonSchema, Preview) {
  ASSERT_TRUE(Schema().is_object());
  std::set<std::string> seen;
  for (const char* path : {"cache.db", "list.csv", "Music/照片_旅行.jpg"}) {
    // The three files give different kinds of preview, and their keys are merged, so that both
    // "text" and "dump" are checked against the schema.
    const test::CommandResult r = test::RunCli("preview --json '" + Fixture("disk-mbr.img") +
                                               "' --volume 1 --path '" + path + "' 2>/dev/null");
    ASSERT_EQ(r.exit_code, 0) << path;
    const std::set<std::string> keys = ExpectMatches("preview", r.out);
    seen.insert(keys.begin(), keys.end());
  }
  EXPECT_TRUE(seen.count("preview.text"));
  EXPECT_TRUE(seen.count("preview.dump"));
}

TEST(CliJsonSchema, Devices) {
  ASSERT_TRUE(Schema().is_object());
  test::TempDir dir;
  test::FakeBlockTree tree(dir.path());
  tree.AddDisk("sda", "pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0", 6442450944ull, false, "8:0",
               "ATA     ", "Big Disk");
  tree.AddPartition("sda", "sda1", 1, 2048, 2147481600ull, "8:1");
  const platform::BlockDeviceRoots roots = tree.roots();
  // The fake sysfs, dev and mountinfo roots replace the machine's own, so the listing holds only
  // the disk and partition added above.
  const test::CommandResult r = test::RunCli("devices --json --sysfs-root " + roots.sysfs + " --dev-root " +
                                             roots.dev + " --mountinfo " + roots.mountinfo + " 2>/dev/null");
  ASSERT_EQ(r.exit_code, 0);
  const std::set<std::string> seen = ExpectMatches("devices", r.out);
  // The devices document is an array at its top level, so its paths start with "devices[]".
  EXPECT_TRUE(seen.count("devices[].fs_name"));  // a volume's keys
  EXPECT_TRUE(seen.count("devices[].bus"));
}

TEST(CliJsonSchema, RecoverSummaryAndReport) {
  ASSERT_TRUE(Schema().is_object());
  test::TempDir out;
  const test::CommandResult r = test::RunCli("recover '" + Fixture("disk-mbr.img") + "' --out '" + out.path() +
                                             "' --deleted --no --json 2>/dev/null");
  ASSERT_EQ(r.exit_code, 0) << r.out;
  ExpectMatches("recover", r.out);
  const nlohmann::json summary = nlohmann::json::parse(r.out, nullptr, false);
  ASSERT_TRUE(summary.is_object());
  // The summary names the report file it wrote. That file is read back and checked against the
  // separate "report" definition.
  const std::vector<uint8_t> report = test::ReadFile(summary["report"].get<std::string>());
  ASSERT_FALSE(report.empty());
  const std::set<std::string> seen = ExpectMatches("report", std::string(report.begin(), report.end()));
  EXPECT_TRUE(seen.count("report.summary.bytes_written"));
  EXPECT_TRUE(seen.count("report.files[].md5"));
}

}  // namespace
}  // namespace trovium
