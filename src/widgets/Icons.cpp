/*
 * Finds icons and type names for the panes, asking the desktop theme for a picture first and
 * falling back on the Qt style or QFileIconProvider. File types go through mimeOfExtension, which
 * FileIcon and MimeTypeComment share, so the picture and the text for an extension come from the
 * same MIME type. The functions keep no state of their own.
 */
#include "widgets/Icons.h"

#include "widgets/Text.h"

#include <QApplication>
#include <QFileIconProvider>
#include <QMimeDatabase>

namespace quillon {

namespace {

// ".txt" is looked up as "x.txt". MatchExtension keeps Qt from opening a file of that name.
QMimeType mimeOfExtension(std::string_view Extension) {
    // A stand-in base name: the match is by the extension only.
    return QMimeDatabase().mimeTypeForFile(QLatin1Char('x') + ToQString(Extension),
                                           QMimeDatabase::MatchExtension);
}

} // namespace

// The fallback comes from the application's style, so a QApplication must exist by then.
QIcon ThemedIcon(const char* Name, QStyle::StandardPixmap Fallback) {
    return QIcon::fromTheme(QString::fromLatin1(Name),
                            QApplication::style()->standardIcon(Fallback));
}

// Without a default case, compilers can warn when a new enumerator has no picture; a value outside
// the enum gives an empty icon.
QIcon PaneImage(TPaneImage Image) {
    switch (Image) {
    case TPaneImage::Up:
        return ThemedIcon("go-up", QStyle::SP_FileDialogToParent);
    case TPaneImage::Refresh:
        return ThemedIcon("view-refresh", QStyle::SP_BrowserReload);
    case TPaneImage::CreateFolder:
        return ThemedIcon("folder-new", QStyle::SP_FileDialogNewFolder);
    case TPaneImage::Delete:
        return ThemedIcon("edit-delete", QStyle::SP_TrashIcon);
    case TPaneImage::Properties:
        return ThemedIcon("document-properties", QStyle::SP_FileDialogInfoView);
    case TPaneImage::Views:
        return ThemedIcon("view-list-icons", QStyle::SP_FileDialogListView);
    case TPaneImage::Rename:
        return ThemedIcon("edit-rename", QStyle::SP_FileDialogDetailedView);
    }
    return {};
}

QIcon ViewStyleImage(TViewStyle Style) {
    switch (Style) {
    case TViewStyle::vsIcon:
        return ThemedIcon("view-list-icons", QStyle::SP_FileDialogContentsView);
    case TViewStyle::vsSmallIcon:
        return ThemedIcon("view-grid", QStyle::SP_FileDialogContentsView);
    case TViewStyle::vsList:
        return ThemedIcon("view-list-text", QStyle::SP_FileDialogListView);
    case TViewStyle::vsReport:
        return ThemedIcon("view-list-details", QStyle::SP_FileDialogDetailedView);
    }
    return {};
}

QString MimeTypeComment(std::string_view Extension) {
    // An empty text or a lone dot holds no extension to look up.
    if (Extension.size() < 2) return {};
    const QMimeType mime = mimeOfExtension(Extension);
    // For an unknown extension Qt returns its default type, not an invalid one; its general
    // description would pass for a real answer.
    if (!mime.isValid() || mime.isDefault()) return {};
    return mime.comment();
}

QString FolderTypeComment() {
    return QMimeDatabase().mimeTypeForName(QStringLiteral("inode/directory")).comment();
}

QIcon FolderIcon() {
    // The icon is null when the theme has no folder picture, and the provider's takes over.
    const QIcon themed = QIcon::fromTheme(QStringLiteral("folder"));
    return themed.isNull() ? QFileIconProvider().icon(QFileIconProvider::Folder) : themed;
}

QIcon FileIcon(std::string_view Extension) {
    if (!Extension.empty()) {
        const QMimeType mime = mimeOfExtension(Extension);
        QIcon themed = QIcon::fromTheme(mime.iconName());
        // The exact name is tried before the general one: for ".txt" that is "text-plain", then
        // "text-x-generic".
        if (themed.isNull()) themed = QIcon::fromTheme(mime.genericIconName());
        if (!themed.isNull()) return themed;
    }
    // Reached without an extension, or when the theme has neither picture.
    return QFileIconProvider().icon(QFileIconProvider::File);
}

} // namespace quillon
