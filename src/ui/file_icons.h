#pragma once
// The icons of the file lists: one per extension (IconExtension), asked of
// the desktop's icon theme once and kept; a folder icon for directories.

#include <QHash>
#include <QIcon>
#include <QString>
#include <string>

namespace trovium::ui {

class FileIcons {
 public:
  QIcon For(const std::string& name, bool is_dir);

 private:
  QHash<QString, QIcon> by_extension_;
  QIcon folder_;
  QIcon plain_;
};

// The one cache of the program (UI thread only).
FileIcons& SharedFileIcons();

}  // namespace trovium::ui
