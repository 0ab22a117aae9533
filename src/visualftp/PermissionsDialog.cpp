/*
 * Edits a file mode through nine check boxes and an octal field that mirror each other. FMode is
 * the value both sides share: FromBoxes rebuilds it from the boxes, FromOctal from the typed text,
 * and ShowMode writes it to both at the start. FUpdating marks changes made by the code, so that
 * they are not taken for input by the user.
 */
#include "visualftp/PermissionsDialog.h"

#include "session/FtpPermissions.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace quillon {

TPermissionsDialog::TPermissionsDialog(const QString& Names, std::optional<int> Mode, bool Folders,
                                       QWidget* Parent)
    : QDialog(Parent), FMode(Mode.value_or(0)) {
    setObjectName(QStringLiteral("PermissionsDialog"));
    setWindowTitle(tr("Permissions"));
    auto* layout = new QVBoxLayout(this);
    auto* names = new QLabel(Names, this);
    names->setWordWrap(true);
    layout->addWidget(names);
    auto* grid = new QGridLayout;
    const QString who[] = {tr("Owner"), tr("Group"), tr("Others")};
    const QString what[] = {tr("Read"), tr("Write"), tr("Execute")};
    for (int c = 0; c < 3; ++c)
        grid->addWidget(new QLabel(what[c], this), 0, c + 1);
    static const char* const objectNames[] = {"OwnerRead",  "OwnerWrite",  "OwnerExecute",
                                              "GroupRead",  "GroupWrite",  "GroupExecute",
                                              "OthersRead", "OthersWrite", "OthersExecute"};
    for (int r = 0; r < 3; ++r) {
        grid->addWidget(new QLabel(who[r], this), r + 1, 0);
        for (int c = 0; c < 3; ++c) {
            auto* box = new QCheckBox(this);
            const int i = r * 3 + c;
            box->setObjectName(QLatin1String(objectNames[i]));
            box->setAccessibleName(who[r] + " " + what[c]);
            FBoxes[std::size_t(i)] = box;
            grid->addWidget(box, r + 1, c + 1);
            // toggled also fires when the code calls setChecked, which is why FromBoxes first
            // looks at FUpdating.
            connect(box, &QCheckBox::toggled, this, [this] { FromBoxes(); });
        }
    }
    layout->addLayout(grid);
    auto* octalRow = new QHBoxLayout;
    auto* octalLabel = new QLabel(tr("&Numeric value:"), this);
    FOctal = new QLineEdit(this);
    FOctal->setObjectName(QStringLiteral("OctalValue"));
    FOctal->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-7]{0,4}")), FOctal));
    octalLabel->setBuddy(FOctal);
    octalRow->addWidget(octalLabel);
    octalRow->addWidget(FOctal);
    layout->addLayout(octalRow);
    // textEdited comes from typing and not from setText, so the text FromBoxes writes does not
    // return here.
    connect(FOctal, &QLineEdit::textEdited, this, [this](const QString& Text) { FromOctal(Text); });
    FRecursive = new QCheckBox(tr("&Apply to the files and folders inside"), this);
    FRecursive->setObjectName(QStringLiteral("ApplyInside"));
    FRecursive->setVisible(Folders);
    layout->addWidget(FRecursive);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    FOk = buttons->button(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    ShowMode();
    if (!Mode) FOctal->clear();
}

bool TPermissionsDialog::Recursive() const {
    // isHidden tells whether the box itself was hidden, as it is without folders. isVisible would
    // also be false once the dialog has closed, which is when a caller may ask.
    return !FRecursive->isHidden() && FRecursive->isChecked();
}

void TPermissionsDialog::FromBoxes() {
    if (FUpdating) return;
    // The boxes cover the low nine bits, so the special bits are carried over from the old mode.
    // Box i stands for 0400 >> i: box 5, group execute, gives 010.
    int mode = FMode & 07000;
    for (int i = 0; i < 9; ++i)
        if (FBoxes[std::size_t(i)]->isChecked()) mode |= 0400 >> i;
    FMode = mode;
    FUpdating = true;
    FOctal->setText(QString::fromStdString(FormatPermissionMode(FMode)));
    FUpdating = false;
    FOk->setEnabled(true);
}

void TPermissionsDialog::FromOctal(const QString& Text) {
    const auto mode = ParsePermissionMode(Text.toStdString());
    // Not yet three digits: nothing to apply.
    FOk->setEnabled(mode.has_value());
    // FMode and the boxes keep the last complete value while the text is unfinished.
    if (!mode) return;
    FMode = *mode;
    // Without the flag the first box to change would run FromBoxes, which would build a mode from
    // half-updated boxes and rewrite the text being typed.
    FUpdating = true;
    for (int i = 0; i < 9; ++i)
        FBoxes[std::size_t(i)]->setChecked((FMode & (0400 >> i)) != 0);
    FUpdating = false;
}

void TPermissionsDialog::ShowMode() {
    FUpdating = true;
    for (int i = 0; i < 9; ++i)
        FBoxes[std::size_t(i)]->setChecked((FMode & (0400 >> i)) != 0);
    FOctal->setText(QString::fromStdString(FormatPermissionMode(FMode)));
    FUpdating = false;
}

} // namespace quillon
