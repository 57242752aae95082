// trovium-cli ls run the way a script would, checked against the Sleuth Kit
// manifests of the images.

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>

#include "common/ground_truth.h"
#include "common/test_support.h"

namespace trovium {
namespace {

using CliRun = test::CommandResult;

// Times are printed in local time; the manifests hold UTC.
CliRun RunCli(const std::string& args) { return test::RunCli(args + " 2>/dev/null", "TZ=UTC"); }

// "2021-05-03T10:11:12Z" as the listing prints it: NTFS in UTC with its
// "Z", FAT and exFAT as stored, without a zone (read here with TZ=UTC).
std::string ListedTime(const std::string& iso, const std::string& fs) {
  // substr(0, 19) keeps "YYYY-MM-DDTHH:MM:SS" and drops the zone, so "2021-05-03T10:11:12Z"
  // becomes "2021-05-03T10:11:12Z" for NTFS and "2021-05-03T10:11:12" for FAT or exFAT.
  return iso.substr(0, 19) + (fs == "NTFS" ? "Z" : "");
}

TEST(CliLs, JsonListsEveryPartitionWithItsFiles) {
  const std::string image = "disk-mbr.img";
  CliRun r = RunCli("ls --json " + test::TestDataPath("fixtures/" + image));
  ASSERT_EQ(r.exit_code, 0) << r.out;
  // With a null callback and exceptions off, parse returns a discarded value instead of throwing,
  // so output that is not JSON fails the is_object assertion below.
  const nlohmann::json got = nlohmann::json::parse(r.out, nullptr, false);
  ASSERT_TRUE(got.is_object()) << r.out;
  const nlohmann::json truth = test::GroundTruth(image);
  // Volumes and manifest partitions are matched by position, so the listing must keep the
  // manifest's partition order.
  ASSERT_EQ(got["volumes"].size(), truth["partitions"].size());

  // A time is either empty (the file has none) or second-precision ISO text with an optional
  // trailing "Z".
  const std::regex time_text(R"(^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ?)?$)");
  for (size_t i = 0; i < got["volumes"].size(); ++i) {
    const nlohmann::json& v = got["volumes"][i];
    const nlohmann::json& p = truth["partitions"][i];
    SCOPED_TRACE(p.dump());
    // The listing numbers volumes from 1, while the manifest's partitions are indexed from 0.
    EXPECT_EQ(v["index"], i + 1);
    EXPECT_EQ(v["fs"], p["fs"]);
    EXPECT_EQ(v["start_lba"], p["start_lba"]);
    EXPECT_EQ(v["sector_count"], p["sector_count"]);
    EXPECT_EQ(v["label"], p["label"]);
    EXPECT_NE(v["title"].get<std::string>().find(p["label"].get<std::string>()), std::string::npos);

    std::map<std::string, nlohmann::json> by_path;
    for (const nlohmann::json& f : v["files"]) {
      EXPECT_TRUE(std::regex_match(f["mtime"].get<std::string>(), time_text)) << f["mtime"];
      EXPECT_TRUE(std::regex_match(f["ctime"].get<std::string>(), time_text)) << f["ctime"];
      // State codes: 0 deleted file, 1 file, 2 deleted folder, 3 folder. "deleted" is true for 0
      // and 2, "dir" for 2 and 3, and state_name must be the matching entry of the table.
      EXPECT_EQ(f["deleted"], f["state"] == 0 || f["state"] == 2);
      EXPECT_EQ(f["dir"], f["state"] == 2 || f["state"] == 3);
      EXPECT_EQ(f["state_name"], (std::array<const char*, 4>{"deleted_file", "file", "deleted_dir", "dir"}
                                      [f["state"].get<size_t>()]));
      by_path[f["path"].get<std::string>()] = f;
    }
    size_t checked = 0;
    for (const nlohmann::json& t : truth["files"]) {
      // Only existing regular files of this partition are checked; the manifest's "partition" is
      // 0-based like i.
      if (t["partition"] != i || t["deleted"].get<bool>() || t["dir"].get<bool>()) continue;
      SCOPED_TRACE(t["path"].get<std::string>());
      auto it = by_path.find(t["path"].get<std::string>());
      // A manifest file missing from the listing ends the test here.
      ASSERT_NE(it, by_path.end());
      EXPECT_EQ(it->second["size"], t["size"]);
      EXPECT_EQ(it->second["deleted"], false);
      EXPECT_EQ(it->second["mtime"], ListedTime(t["mtime"].get<std::string>(), v["fs"].get<std::string>()));
      ++checked;
    }
    // Each partition must contribute at least one checked file, so a partition with nothing in it
    // cannot pass.
    EXPECT_GT(checked, 0u);
  }
}

TEST(CliLs, DeletedAndExistingShowOneSideEach) {
  const std::string source = test::TestDataPath("fixtures/fat16.img");
  for (const char* flag : {"--deleted", "--existing"}) {
    SCOPED_TRACE(flag);
    CliRun r = RunCli(std::string("ls --json ") + flag + " " + source);
    ASSERT_EQ(r.exit_code, 0) << r.out;
    const nlohmann::json got = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_TRUE(got.is_object()) << r.out;
    ASSERT_EQ(got["volumes"].size(), 1u);
    // The flag's text decides which side every listed file must be on.
    const bool want_deleted = std::string(flag) == "--deleted";
    size_t files = 0;
    for (const nlohmann::json& f : got["volumes"][0]["files"]) {
      // Folders are not checked against the flag.
      if (f["dir"].get<bool>()) continue;
      EXPECT_EQ(f["deleted"], want_deleted) << f["path"];
      ++files;
    }
    EXPECT_GT(files, 0u);
  }
}

TEST(CliLs, TextTreeAndFailures) {
  // Text mode: only the two partition labels are looked for somewhere in the output.
  CliRun r = RunCli("ls " + test::TestDataPath("fixtures/disk-gpt.img"));
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("GPT_NTFS"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("GPT_EXFAT"), std::string::npos) << r.out;

  // An image path that cannot be opened exits with 1.
  EXPECT_EQ(RunCli("ls /nonexistent/trovium-image.img").exit_code, 1);
  // No table and no boot sector left at LBA 0: nothing to list, said so.
  CliRun lost = RunCli("ls --json " + test::TestDataPath("fixtures/disk-lostpart.img"));
  // Exit code 2 still prints JSON, with an empty "volumes" array.
  EXPECT_EQ(lost.exit_code, 2);
  EXPECT_EQ(nlohmann::json::parse(lost.out, nullptr, false)["volumes"].size(), 0u);
}

}  // namespace
}  // namespace trovium
