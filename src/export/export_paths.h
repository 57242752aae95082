#pragma once
// Creating the export's folders and files under safe, unclashing names, and
// keeping the account of what this export wrote.

#include <string>

#include "export/export_engine.h"
#include "platform/output_file.h"

namespace trovium {

// Makes the folder `name` (already a safe component) inside `parent`. An
// existing real folder is merged into; a file, link or anything else holding
// the name makes the folder numbered (" (2)", ...); a name the file system
// refuses is cleaned once. `path` gets the folder's path; `reason` why it
// could not be made.
platform::OutputStatus CreateExportFolder(ExportJob& job, const std::string& parent, const std::string& name,
                                          std::string& path, ExportFailure* reason = nullptr);

// Splits "folder/name" at the last "/".
void SplitPath(const std::string& path, std::string& folder, std::string& name);

// Counts a failed file and remembers its path and reason (the first few).
void CountFailure(ExportJob& job, const std::string& path, ExportFailure reason);

// Remembers a file this export wrote at folder/name (identity of its open file).
void RememberOutput(ExportJob& job, const std::string& folder, const std::string& name,
                    const platform::OutputIdentity& id);

// Whether what lies at folder/name (with identity id) is a file this export
// wrote: the same inode, or the same folded name made in that folder (FUSE
// file systems may give one file another inode under another case).
bool IsOwnOutput(const ExportJob& job, const std::string& folder, const std::string& name,
                 const platform::OutputIdentity& id);

// The failure reason of an output error.
ExportFailure FailureOf(const platform::OutputStatus& st);

// Most numbered names tried for one file before it fails as a clash.
inline constexpr unsigned kMaxNumberedNames = 1000;

// The next name to try for one the output file system refused: first
// cleaned of the characters file systems refuse, then ASCII only. `stage`
// starts at 0 and remembers what was tried; false when nothing is left.
bool RefusedNameFallback(std::string& base, unsigned& stage);

}  // namespace trovium
