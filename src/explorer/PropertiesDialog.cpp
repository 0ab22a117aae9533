/*
 * Builds a form of an item's details from its QFileInfo, once, in the constructor. Each label and
 * value is also kept in two parallel lists, so Field can look a value up without touching the
 * widgets. The labels are translated, so a lookup has to use the text of the language in force
 * when the dialog was built.
 */
#include "explorer/PropertiesDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QMimeDatabase>
#include <QVBoxLayout>

namespace quillon {

namespace {

// The link test comes first because isDir follows a link: a link to a folder shows "l", not "d". A
// plain file with mode 0644 gives "-rw-r--r--", followed by owner and group.
QString permissionText(const QFileInfo& info) {
    const QFile::Permissions p = info.permissions();
    QString text = info.isSymLink() ? QStringLiteral("l") : info.isDir() ? "d" : "-";
    const QFile::Permission bits[] = {QFile::ReadOwner, QFile::WriteOwner, QFile::ExeOwner,
                                      QFile::ReadGroup, QFile::WriteGroup, QFile::ExeGroup,
                                      QFile::ReadOther, QFile::WriteOther, QFile::ExeOther};
    const char letters[] = "rwxrwxrwx";
    for (int i = 0; i < 9; ++i)
        text += (p & bits[i]) ? QChar::fromLatin1(letters[i]) : '-';
    return text + QStringLiteral(" (%1:%2)").arg(info.owner(), info.group());
}

} // namespace

TPropertiesDialog::TPropertiesDialog(const QFileInfo& info, QWidget* parent) : QDialog(parent) {
    // A root such as "/" has an empty file name, so its path stands in.
    setWindowTitle(
        tr("Properties of %1").arg(info.fileName().isEmpty() ? info.filePath() : info.fileName()));
    auto* form = new QFormLayout;
    QString type;
    if (info.isDir())
        type = tr("Folder");
    else
        type = QMimeDatabase().mimeTypeForFile(info).comment();
    if (info.isSymLink()) type += tr(" (link to %1)").arg(info.symLinkTarget());
    const QLocale locale;
    QString size;
    // A folder keeps an empty size, but its row is still shown.
    if (!info.isDir())
        size = tr("%1 (%2 bytes)")
                   .arg(locale.formattedDataSize(info.size()), locale.toString(info.size()));
    const QList<QPair<QString, QString>> fields = {
        {tr("Name"), info.fileName().isEmpty() ? info.filePath() : info.fileName()},
        {tr("Path"), info.absoluteFilePath()},
        {tr("Type"), type},
        {tr("Size"), size},
        {tr("Modified"), locale.toString(info.lastModified(), QLocale::LongFormat)},
        {tr("Permissions"), permissionText(info)},
    };
    for (const auto& [label, value] : fields) {
        // Both lists grow together, since Field uses the index found in one to read the other.
        FLabels << label;
        FValues << value;
        auto* text = new QLabel(value);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        text->setWordWrap(true);
        form->addRow(label + QLatin1Char(':'), text);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    setMinimumWidth(360);
}

// An unknown label gives an empty string, just as the size of a folder does.
QString TPropertiesDialog::Field(const QString& label) const {
    const auto i = FLabels.indexOf(label);
    return i < 0 ? QString() : FValues[i];
}

} // namespace quillon
