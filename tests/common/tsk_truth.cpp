/*
 * Gathers reference data to compare the CLI against. fls output is parsed into TskEntry records
 * with system paths dropped, and icat supplies a file's bytes. The CLI's own ls --json output is
 * reduced to a map keyed by path, and NormalisedDeletedPath rewrites a leading '_' or '!' in each
 * component to '?'.
 */
#include "common/tsk_truth.h"

#include <nlohmann/json.hpp>
#include <sstream>

#include "common/test_support.h"

namespace trovium::test {

namespace {

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(line);
  while (std::getline(in, part, '\t')) parts.push_back(part);
  return parts;
}

// Drops named streams, orphan-file folders and FAT volume labels, as well as any path with a
// component starting with '$'.
bool IsSystemPath(const std::string& path) {
  if (path.find(':') != std::string::npos) return true;  // a named stream
  if (path.rfind("$OrphanFiles", 0) == 0) return true;
  if (path.find("(Volume Label Entry)") != std::string::npos) return true;  // FAT's label, not a file
  size_t at = 0;
  while (at < path.size()) {
    if (path[at] == '$') return true;
    at = path.find('/', at);
    if (at == std::string::npos) break;
    ++at;
  }
  return false;
}

}  // namespace

std::vector<TskEntry> TskListing(const std::string& image, uint64_t offset) {
  const CommandResult r =
      RunCommand("fls -r -p -l -o " + std::to_string(offset) + " '" + image + "' 2>/dev/null");
  std::vector<TskEntry> entries;
  if (r.exit_code != 0) return entries;
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line)) {
    // "r/r * 64-128-2(realloc):<TAB>path<TAB>mtime<TAB>atime<TAB>ctime<TAB>crtime<TAB>size<TAB>uid<TAB>gid"
    const std::vector<std::string> parts = SplitTabs(line);
    // Skips lines that lack the size column (index 6) or a full type field such as "r/r".
    if (parts.size() < 7 || parts[0].size() < 4) continue;
    TskEntry e;
    e.path = parts[1];
    if (IsSystemPath(e.path)) continue;
    std::string head = parts[0];
    e.dir = head.compare(0, 3, "d/d") == 0 || head.compare(0, 3, "-/d") == 0;
    // fls puts " * " between the type and the inode of a deleted entry.
    e.deleted = head.find(" * ") != std::string::npos;
    // The inode is the last space-separated token, cut before '(' or ':'; for example,
    // "64-128-2(realloc):" gives "64-128-2".
    head = head.substr(head.rfind(' ') + 1);
    e.inode = head.substr(0, head.find_first_of("(:"));
    e.size = std::stoull(parts[6]);
    entries.push_back(e);
  }
  return entries;
}

std::string TskFileBytes(const std::string& image, const std::string& inode, uint64_t offset) {
  const CommandResult r = RunCommand("icat -o " + std::to_string(offset) + " '" + image + "' " + inode);
  return r.exit_code == 0 ? r.out : std::string();
}

std::map<std::string, ListedFile> CliListing(const std::string& image, size_t volume) {
  std::map<std::string, ListedFile> files;
  const CommandResult r = RunCli("ls --json '" + image + "' 2>/dev/null");
  if (r.exit_code != 0) return files;
  const nlohmann::json got = nlohmann::json::parse(r.out, nullptr, false);
  // A failed run, a parse failure, a missing "volumes" key or an out-of-range volume index each
  // give an empty map.
  if (!got.is_object() || !got.contains("volumes") || got["volumes"].size() <= volume) return files;
  for (const nlohmann::json& f : got["volumes"][volume]["files"]) {
    files[f["path"].get<std::string>()] = {f["size"].get<uint64_t>(), f["deleted"].get<bool>(), f["dir"].get<bool>()};
  }
  return files;
}

std::string NormalisedDeletedPath(const std::string& path) {
  std::string out;
  std::istringstream parts(path);
  std::string part;
  while (std::getline(parts, part, '/')) {
    // Only the first character of each component changes; for example, "DCIM/_MG_1.JPG" becomes
    // "DCIM/?MG_1.JPG".
    if (!part.empty() && (part[0] == '_' || part[0] == '!')) part[0] = '?';
    out += (out.empty() ? "" : "/") + part;
  }
  return out;
}

}  // namespace trovium::test
