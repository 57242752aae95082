/*
 * Places the export's output under names that never clash with its own earlier output, and keeps
 * the tally of what failed. CreateExportFolder tries the plain name first, then numbered ones, and
 * starts again with a cleaned base when the name is refused. Each folder it makes is recorded
 * through RememberOutput, which IsOwnOutput later checks by inode or by case-folded name.
 */
#include "export/export_paths.h"

#include <cerrno>

#include "core/path_util.h"
#include "core/text_convert.h"
#include "export/output_names.h"

namespace trovium {

void SplitPath(const std::string& path, std::string& folder, std::string& name) {
  // Without a "/" the folder is empty and the whole path is the name; "a/b/c" gives folder "a/b"
  // and name "c".
  const size_t slash = path.rfind('/');
  folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
  name = slash == std::string::npos ? path : path.substr(slash + 1);
}

void CountFailure(ExportJob& job, const std::string& path, ExportFailure reason) {
  job.totals.files_failed++;
  // files_failed always rises, but only the first kMaxListedFailures paths are kept.
  if (job.totals.failures.size() < kMaxListedFailures) job.totals.failures.push_back({path, reason});
}

ExportFailure FailureOf(const platform::OutputStatus& st) {
  if (st.no_space()) return ExportFailure::kNoSpace;
  if (st.name_refused()) return ExportFailure::kNameRefused;
  if (st.err_no == EEXIST) return ExportFailure::kClash;
  return ExportFailure::kWriteError;
}

void RememberOutput(ExportJob& job, const std::string& folder, const std::string& name,
                    const platform::OutputIdentity& id) {
  job.written.insert(id);
  // The name is stored folded, so a later lookup of the same name in another case matches.
  job.made_names[folder].insert(FoldNameCase(name));
}

bool IsOwnOutput(const ExportJob& job, const std::string& folder, const std::string& name,
                 const platform::OutputIdentity& id) {
  if (job.written.count(id)) return true;
  const auto it = job.made_names.find(folder);
  return it != job.made_names.end() && it->second.count(FoldNameCase(name)) != 0;
}

// Each stage is tried once: the sanitised name, then the ASCII-only one. A stage that changes
// nothing falls through to the next, and at stage 2 nothing is left.
bool RefusedNameFallback(std::string& base, unsigned& stage) {
  if (stage == 0) {
    stage = 1;
    std::string cleaned = base;
    if (SanitizeLastComponent(cleaned) && cleaned != base) {
      base = cleaned;
      return true;
    }
  }
  if (stage == 1) {
    stage = 2;
    std::string ascii = AsciiOnlyName(base);
    if (ascii != base) {
      base = ascii;
      return true;
    }
  }
  return false;
}

platform::OutputStatus CreateExportFolder(ExportJob& job, const std::string& parent, const std::string& name,
                                          std::string& path, ExportFailure* reason) {
  std::string base = name;
  unsigned stage = 0;
  platform::OutputStatus st;
  for (unsigned n = 1; n <= kMaxNumberedNames; ++n) {
    const std::string candidate = n == 1 ? base : NumberedName(base, n);
    path = JoinPath(parent, candidate);
    bool created = false;
    st = platform::CreateOutputFolder(path, &created);
    if (st.ok()) {
      platform::OutputIdentity id;
      const bool known = platform::IdentifyOutput(path, id);
      if (created) {
        if (known) RememberOutput(job, parent, candidate, id);
        return st;
      }
      // A folder this export made for another source folder whose name only
      // differs in case (the output folds case): never merged into.
      if (known && IsOwnOutput(job, parent, candidate, id)) continue;
      return st;  // there before the export: merged into
    }
    // Something that is not a folder holds the name: never merged into, never removed.
    if (st.err_no == ENOTDIR) continue;
    if (st.name_refused() && RefusedNameFallback(base, stage)) {
      // With the loop's ++n this restarts at 1, so the new base is tried bare before " (2)".
      n = 0;
      continue;
    }
    break;
  }
  if (reason) *reason = st.ok() ? ExportFailure::kNone : st.err_no == ENOTDIR ? ExportFailure::kClash : FailureOf(st);
  return st.ok() ? st : platform::OutputStatus{st.err_no ? st.err_no : EEXIST};
}

}  // namespace trovium
