#pragma once

#include "widgets/ViewStyle.h"

#include <QIcon>
#include <QString>
#include <QStyle>

#include <string_view>

namespace quillon {

// The desktop theme's icon of that name, else the style's standard one, so a bare desktop still
// shows a picture.
QIcon ThemedIcon(const char* Name, QStyle::StandardPixmap Fallback);

// The images of a pane's tool bar, in the order of the image list both panes index.
enum class TPaneImage { Up, Refresh, CreateFolder, Delete, Properties, Views, Rename };
QIcon PaneImage(TPaneImage Image);
QIcon ViewStyleImage(TViewStyle Style);

// By the extension alone (".txt", with its dot), never by a file's content: a remote name has
// none to read. Empty when the MIME data does not know the extension.
QString MimeTypeComment(std::string_view Extension);
// What the MIME data calls a folder; empty when it has no text.
QString FolderTypeComment();
QIcon FolderIcon();
// The theme's icon of the extension's MIME type, else the plain file icon.
QIcon FileIcon(std::string_view Extension);

} // namespace quillon
