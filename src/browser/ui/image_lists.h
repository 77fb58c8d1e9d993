#pragma once
#include <string>

#include <QIcon>
#include <QPixmap>
#include <QStringList>

namespace cvc::browser {

// The keyed pictures of the main window. Toolbar and type pictures come from
// the desktop's icon theme when it has them, else from our own drawings; the
// root pictures of the game formats are always our own.
QIcon ToolbarIcon(const QString& key);              // ImgToolBar
QIcon IndexIcon(const QString& key);                // ImgIndex: root node of a format, "none"
QIcon FolderIcon();                                 // folder nodes of the tree
QIcon FileTypeIcon(const QString& key, bool big);   // ImgFileType / ImgFileTypeBIG
QIcon SortMarkIcon(int mark);                       // ImgSort: 1 ascending, 2 descending
QPixmap ThemePicture(const QString& key);           // ImgTheme: "default", "noel"
QIcon ProgramIcon();

QStringList ToolbarImageKeys();
QStringList IndexImageKeys();
QStringList FileTypeImageKeys(bool big);

}  // namespace cvc::browser
