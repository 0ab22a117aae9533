/*
 * Checks that icon and file-type lookups give a usable result even when the theme or the MIME
 * database has no match. Pictures are tested only for being non-null, since their look depends on
 * the platform. Type texts are compared with what QMimeDatabase itself reports.
 */
#include "widgets/Icons.h"

#include <QMimeDatabase>

#include <gtest/gtest.h>

#include <string>

using namespace quillon;

TEST(Icons, AThemeWithoutTheNameStillGivesAPicture) {
    EXPECT_FALSE(ThemedIcon("quillon-no-such-icon-anywhere", QStyle::SP_TrashIcon).isNull());
    // The cast walks the enum by number from 0 up to and including Rename, so a value placed after
    // Rename would not be visited.
    for (int image = 0; image <= int(TPaneImage::Rename); ++image)
        EXPECT_FALSE(PaneImage(TPaneImage(image)).isNull()) << "pane image " << image;
    for (const TViewStyle style : AllViewStyles)
        EXPECT_FALSE(ViewStyleImage(style).isNull()) << "view style " << int(style);
}

TEST(Icons, TypeTextsComeFromTheExtensionAlone) {
    const QString text = QMimeDatabase().mimeTypeForName(QStringLiteral("text/plain")).comment();
    // Were this text empty, the ".txt" rows would compare empty with empty and pass without
    // proving a lookup.
    ASSERT_FALSE(text.isEmpty());
    const struct {
        const char* Row;
        std::string Extension;
        QString Expected;
    } cases[] = {
        {"known extension", ".txt", text},
        {"upper case", ".TXT", text},
        {"no extension", "", QString()},
        {"a dot only", ".", QString()},
        {"unknown extension", ".unknownext123", QString()},
        {"not UTF-8", "\xff\xfe", QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MimeTypeComment(c.Extension), c.Expected) << c.Row;
    EXPECT_FALSE(FolderTypeComment().isEmpty());
}

TEST(Icons, FoldersAndFilesOfAnyExtensionHaveAnIcon) {
    EXPECT_FALSE(FolderIcon().isNull());
    for (const char* extension : {".txt", ".png", "", ".", ".unknownext123"})
        EXPECT_FALSE(FileIcon(extension).isNull()) << '"' << extension << '"';
}
