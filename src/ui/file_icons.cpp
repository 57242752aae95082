/*
 * Hands out list icons, asking the desktop only once for the folder, the plain file and each
 * extension, then answering from the cached QIcons.
 */
#include "ui/file_icons.h"

#include <QApplication>
#include <QFileIconProvider>
#include <QMimeDatabase>
#include <QStyle>

#include "app/list_text.h"

namespace trovium::ui {

QIcon FileIcons::For(const std::string& name, bool is_dir) {
  if (is_dir) {
    if (folder_.isNull()) folder_ = QFileIconProvider().icon(QFileIconProvider::Folder);
    return folder_;
  }
  if (plain_.isNull()) plain_ = QFileIconProvider().icon(QFileIconProvider::File);
  const std::string ext = app::IconExtension(name);
  if (ext.empty()) return plain_;
  const QString key = QString::fromStdString(ext);
  const auto it = by_extension_.constFind(key);
  if (it != by_extension_.constEnd()) return *it;
  // The extension is looked up through the made-up name "x.<ext>" in lower case. The mime icon is
  // tried first, then its generic icon, then the plain icon, and whichever results is cached under
  // the extension as given.
  const QMimeType mime = QMimeDatabase().mimeTypeForFile(QStringLiteral("x.") + key.toLower(), QMimeDatabase::MatchExtension);
  QIcon icon = QIcon::fromTheme(mime.iconName(), QIcon::fromTheme(mime.genericIconName(), plain_));
  if (icon.isNull()) icon = plain_;
  by_extension_.insert(key, icon);
  return icon;
}

FileIcons& SharedFileIcons() {
  static FileIcons icons;
  return icons;
}

}  // namespace trovium::ui
