// trovium-cli ls --view, --name, sizes, times and --sort on the fixture
// images, against the Sleuth Kit's listing and against the plain listing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "common/tsk_truth.h"

namespace trovium {
namespace {

using Json = nlohmann::json;

// The image path is wrapped in single quotes for the shell, stderr is discarded and TZ=UTC is set;
// output that is not JSON comes back as a discarded value, and the exit code is stored only when a
// pointer is given.
Json Ls(const std::string& image, const std::string& args, int* exit_code = nullptr) {
  const test::CommandResult r =
      test::RunCli("ls --json '" + test::TestDataPath("fixtures/" + image) + "' " + args + " 2>/dev/null", "TZ=UTC");
  if (exit_code) *exit_code = r.exit_code;
  return Json::parse(r.out, nullptr, false);
}

// ASCII only: adding 32 turns 'A' (65) into 'a' (97); other bytes, including UTF-8, stay as they
// are.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

// Without a '/', rfind gives npos and npos + 1 wraps to 0, so "a.txt" stays whole; "docs/a.txt"
// gives "a.txt".
std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Each test below runs once per image.
const char* const kImages[] = {"fat32.img", "ntfs.img", "exfat.img"};

// Existing files by path and size: what fls lists against what the filters let through.
TEST(CliLsViews, NameAndSizeFilterKeepWhatTheSleuthKitListsOfThem) {
  for (const char* image : kImages) {
    SCOPED_TRACE(image);
    auto passes = [](const std::string& path, uint64_t size) {
      const std::string n = Lower(BaseName(path));
      const bool name = (n.size() >= 4 && n.compare(n.size() - 4, 4, ".txt") == 0) || n.find("hello") != std::string::npos;
      return name && size >= 1024 && size <= 30 * 1024 + 1023;
    };
    std::set<std::pair<std::string, uint64_t>> expected;
    for (const test::TskEntry& e : test::TskListing(test::TestDataPath(std::string("fixtures/") + image)))
      if (!e.dir && !e.deleted && passes(e.path, e.size)) expected.insert({e.path, e.size});
    // An empty expectation would let an empty listing pass.
    ASSERT_FALSE(expected.empty());
    int code = -1;
    const Json got = Ls(image, "--name '*.TXT;hello' --min-size 1K --max-size 30K --existing", &code);
    ASSERT_EQ(code, 0);
    std::set<std::pair<std::string, uint64_t>> listed;
    std::set<std::string> dirs, files;
    for (const Json& f : got["volumes"][0]["files"]) {
      if (!f["dir"].get<bool>()) files.insert(f["path"]);
      // Folders get a trailing "/" so that the prefix check below matches whole components:
      // "docs/" is not a prefix of "docsx/a".
      if (f["dir"].get<bool>()) dirs.insert(f["path"].get<std::string>() + "/");
      // The Sleuth Kit's listing here leaves out the file system's own "$" names.
      else if (const std::string p = f["path"]; p[0] != '$' && p.find("/$") == std::string::npos)
        listed.insert({p, f["size"].get<uint64_t>()});
    }
    // Set equality: the same paths with the same sizes, and nothing extra.
    EXPECT_EQ(listed, expected);
    // Only folders leading to a listed file.
    for (const std::string& d : dirs)
      EXPECT_TRUE(std::any_of(files.begin(), files.end(), [&](const std::string& f) { return f.rfind(d, 0) == 0; }))
          << d;
  }
}

// Times: the plain listing's own times decide; a file without creation time passes.
TEST(CliLsViews, TimeRangeHoldsCreationAndModification) {
  for (const char* image : kImages) {
    SCOPED_TRACE(image);
    // No options: the unfiltered listing is the reference.
    const Json all = Ls(image, "");
    // From the median modification day on: some files pass, not all.
    std::vector<std::string> days;
    for (const Json& f : all["volumes"][0]["files"])
      if (!f["dir"].get<bool>() && f["mtime"] != "") days.push_back(f["mtime"].get<std::string>().substr(0, 10));
    ASSERT_FALSE(days.empty());
    std::sort(days.begin(), days.end());
    // Median day: with 5 sorted days it takes index 2. The upper bound lies far ahead, so mostly
    // the lower bound filters.
    const std::string from = days[days.size() / 2], to = "2039-12-31";
    const Json got = Ls(image, "--after " + from + " --before " + to);
    std::set<std::string> expected, listed;
    for (const Json& f : all["volumes"][0]["files"]) {
      if (f["dir"].get<bool>()) continue;
      const std::string c = f["ctime"], m = f["mtime"];
      // YYYY-MM-DD strings compare in date order, and both bounds are inclusive.
      auto in = [&](const std::string& t) { return !t.empty() && t.substr(0, 10) >= from && t.substr(0, 10) <= to; };
      // A file with no creation time is expected whatever its modification time; otherwise both
      // times must be in range.
      if (c.empty() || (in(c) && in(m))) expected.insert(f["path"]);
    }
    for (const Json& f : got["volumes"][0]["files"])
      if (!f["dir"].get<bool>()) listed.insert(f["path"]);
    EXPECT_EQ(listed, expected);
    EXPECT_FALSE(expected.empty());
    // At least one file must be filtered out, so a filter that passes everything fails.
    EXPECT_LT(expected.size(), all["volumes"][0]["file_count"].get<size_t>());
  }
}

TEST(CliLsViews, SortOrdersEveryFoldersEntries) {
  for (const char* image : kImages) {
    SCOPED_TRACE(image);
    const Json plain = Ls(image, "");
    for (const char* order : {"name", "size,desc", "mtime"}) {
      SCOPED_TRACE(order);
      const Json got = Ls(image, std::string("--sort ") + order);
      const Json& files = got["volumes"][0]["files"];
      // Sorting must neither add nor drop entries.
      ASSERT_EQ(files.size(), plain["volumes"][0]["files"].size());
      // Each entry is compared only with the previous entry of the same folder, so the order is
      // checked within each folder, not across the flat list.
      std::map<uint64_t, Json> last;  // parent -> previous sibling
      for (const Json& f : files) {
        const uint64_t parent = f["parent"];
        if (last.count(parent)) {
          const Json& p = last[parent];
          if (std::string(order) == "name") {
            const bool pd = p["dir"], fd = f["dir"];
            // Folders come before files (true > false); within the same kind, base names must not
            // decrease when compared in lower case.
            EXPECT_TRUE(pd > fd || (pd == fd && Lower(BaseName(p["path"])) <= Lower(BaseName(f["path"]))))
                << p["path"] << " then " << f["path"];
          } else if (std::string(order) == "size,desc") {
            // Folders are included in this check, by their "size" field.
            EXPECT_GE(p["size"].get<uint64_t>(), f["size"].get<uint64_t>()) << f["path"];
          } else {
            // Only the first 19 characters are compared, so a trailing "Z" does not affect the
            // order; an empty mtime compares lowest.
            EXPECT_LE(p["mtime"].get<std::string>().substr(0, 19), f["mtime"].get<std::string>().substr(0, 19));
          }
        }
        last[parent] = f;
      }
    }
  }
}

// Every file of a type, or with a date, sits once in its view, at its place, with
// the size and path fls gives it.
TEST(CliLsViews, ViewsHoldEveryFileAtItsPlace) {
  for (const char* image : kImages) {
    SCOPED_TRACE(image);
    std::map<std::string, uint64_t> tsk;
    for (const test::TskEntry& e : test::TskListing(test::TestDataPath(std::string("fixtures/") + image)))
      if (!e.dir && !e.deleted) tsk[e.path] = e.size;
    const Json plain = Ls(image, "");
    for (const char* view : {"type", "mtime"}) {
      SCOPED_TRACE(view);
      int code = -1;
      const Json got = Ls(image, std::string("--view ") + view, &code);
      ASSERT_EQ(code, 0);
      EXPECT_EQ(got["view"], view);
      // volume_path is the file's place on the volume, and path is its place in the view.
      std::map<std::string, std::string> place;  // volume path -> view path
      for (const Json& f : got["volumes"][0]["files"]) {
        if (f["dir"].get<bool>()) continue;
        EXPECT_EQ(f["volume"], 1);
        const std::string at = f["volume_path"];
        // emplace fails on a repeated volume path, so each file may appear only once.
        EXPECT_TRUE(place.emplace(at, f["path"]).second) << "twice: " << at;
        // Sizes are checked only for existing files that fls also lists.
        if (!f["deleted"].get<bool>() && tsk.count(at)) {
          EXPECT_EQ(f["size"].get<uint64_t>(), tsk[at]) << at;
        }
      }
      size_t expected = 0;
      for (const Json& f : plain["volumes"][0]["files"]) {
        if (f["dir"].get<bool>()) continue;
        const std::string path = f["path"];
        std::string want;
        if (std::string(view) == "type") {
          // Files with no type are left out of the type view. For the others only the base name is
          // compared, since the folder depends on the type.
          if (f["type_name"] == "") continue;
        } else {
          const std::string m = f["mtime"];
          if (m.empty()) continue;
          // "2021-05-03T..." and "a/x.txt" give "2021年/05月/03日/x.txt".
          want = m.substr(0, 4) + "年/" + m.substr(5, 2) + "月/" + m.substr(8, 2) + "日/" + BaseName(path);
        }
        ++expected;
        ASSERT_TRUE(place.count(path)) << path;
        EXPECT_EQ(want.empty() ? BaseName(place[path]) : place[path], want.empty() ? BaseName(path) : want);
      }
      // Together with the loop above, the view holds exactly the expected files: none missing and
      // none extra.
      EXPECT_EQ(place.size(), expected);
      EXPECT_EQ(got["volumes"][0]["file_count"], expected);
    }
  }
}

TEST(CliLsViews, RefusedOptionsAreUsageErrorsInBothLanguages) {
  const std::string image = test::TestDataPath("fixtures/fat32.img");
  // Each case is one refused option with a fragment of its English and Chinese message.
  struct Case {
    const char* args;
    const char* en;
    const char* zh;
  };
  const Case cases[] = {
      {"--name a.b", "the only wildcard is *.ext", "只支持通配符 *.扩展名"},
      {"--name 'a|b'", "separate several words with ';'", "多个关键字请用';'隔开！"},
      {"--min-size 12Q", "is not a size", "不是大小"},
      {"--min-size 2K --max-size 1K", "nothing can be listed", "没有文件可列出"},
      {"--after 2022-02-30", "is not a time", "不是 1980 至 2043 年之间的时间"},
      {"--before 2050-01-01", "is not a time", "不是 1980 至 2043 年之间的时间"},
      {"--sort weight", "is not a sort order", "不是排序方式"},
      {"--view day", "", ""},
  };
  for (const Case& c : cases) {
    for (const bool zh : {false, true}) {
      // 2>&1 puts the error message into out.
      const test::CommandResult r = test::RunCli("ls '" + image + "' " + c.args + " 2>&1",
                                                 zh ? "LANG=zh_CN.UTF-8 LC_ALL= LC_MESSAGES=" : "LANG=C LC_ALL=");
      // Every refused option is a usage error with exit code 1.
      EXPECT_EQ(r.exit_code, 1) << c.args;
      EXPECT_NE(r.out.find(zh ? c.zh : c.en), std::string::npos) << c.args << ": " << r.out;
    }
  }
}

}  // namespace
}  // namespace trovium
