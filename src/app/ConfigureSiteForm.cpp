/*
 * Builds the modal dialog that edits one stored FTP site and applies the user's answer to the site
 * list. EditSite drives it: it picks the chosen entry or makes a blank one, loads the fields with
 * FillFrom, runs the dialog and acts on the code it closed with. The edits live only in the
 * widgets until CopyTo writes them into an entry, so cancelling has nothing to undo except the
 * blank entry. The encryption box maps to its setting by row number, while the time zone and
 * character set boxes map by item data.
 */
#include "app/ConfigureSiteForm.h"

#include "platform/NameCodec.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cstdlib>
#include <optional>

namespace quillon {

namespace {

// Styles differ in the masking character (most draw a bullet); the site dialog promises "*".
class TStarPasswordStyle : public QProxyStyle {
  public:
    using QProxyStyle::QProxyStyle;
    // All other hints go to the base style, so apart from the star the field looks like the rest
    // of the application.
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_LineEdit_PasswordCharacter) return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// The size is settled first, because the centre is worked out from the frame's width and height.
// The available geometry leaves out task bars and docks. With no screen at all, the placement is
// left to the window system.
void centreOnScreen(QWidget& dialog, QWidget* parent) {
    dialog.adjustSize();
    QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    QRect frame = dialog.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    dialog.move(frame.topLeft());
}

QLineEdit* edit(QWidget* parent, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    return e;
}

QLabel* label(QWidget* parent, const char* name, const char* caption) {
    auto* l = new QLabel(QString::fromUtf8(caption), parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

QPushButton* button(QWidget* parent, const char* name, const char* caption) {
    auto* b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    // Only the button chosen in SetSiteSelected answers Enter, not whichever has the focus.
    b->setAutoDefault(false);
    return b;
}

} // namespace

// The switch has no default label, so a compiler can warn when an enumerator is added without a
// caption. A value outside the enumeration yields a null string.
QString EncryptionCaption(TSiteEncryption Encryption) {
    switch (Encryption) {
    case seNone:
        return QStringLiteral("None");
    case seExplicitIfAvailable:
        return QStringLiteral("Explicit TLS if available");
    case seRequireExplicit:
        return QStringLiteral("Require explicit TLS");
    case seImplicit:
        return QStringLiteral("Implicit TLS");
    }
    return {};
}

// CustomizeWindowHint switches off the default title bar set, so just the hints listed here apply:
// title, system menu and close button, without minimise or maximise.
TfrmConfigureSite::TfrmConfigureSite(QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("frmConfigureSite"));
    setWindowTitle(QStringLiteral("Configure Site"));

    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    Label1 = label(this, "Label1", "Server Name:");
    edDisplayName = edit(this, "edDisplayName");
    edDisplayName->setMinimumWidth(200);
    form->addRow(Label1, edDisplayName);
    Label2 = label(this, "Label2", "FTP Address:");
    edAddress = edit(this, "edAddress");
    form->addRow(Label2, edAddress);
    Label3 = label(this, "Label3", "User Name:");
    edUserName = edit(this, "edUserName");
    form->addRow(Label3, edUserName);

    Label4 = label(this, "Label4", "Password:");
    edPassword = edit(this, "edPassword");
    // The style is created by name so that the proxy gets a base style of its own. Passing the
    // QApplication::style() pointer instead would hand the application's style over to the proxy,
    // which would delete it with the dialog. setStyle takes no ownership, hence the parent set on
    // the next line.
    auto* starStyle = new TStarPasswordStyle(QApplication::style()->name());
    starStyle->setParent(this);
    edPassword->setStyle(starStyle);
    edPassword->setEchoMode(QLineEdit::Password);
    cbMaskPassword = new QCheckBox(QStringLiteral("Mask"), this);
    cbMaskPassword->setObjectName(QStringLiteral("cbMaskPassword"));
    cbMaskPassword->setChecked(true);
    connect(cbMaskPassword, &QCheckBox::toggled, this, &TfrmConfigureSite::cbMaskPasswordClick);
    auto* passwordRow = new QHBoxLayout;
    passwordRow->addWidget(edPassword, 1);
    passwordRow->addWidget(cbMaskPassword);
    form->addRow(Label4, passwordRow);

    Label5 = label(this, "Label5", "Root Folder:");
    edRootFolder = edit(this, "edRootFolder");
    form->addRow(Label5, edRootFolder);

    Label6 = label(this, "Label6", "Encryption:");
    cbEncryption = new QComboBox(this);
    cbEncryption->setObjectName(QStringLiteral("cbEncryption"));
    // FillFrom and CopyTo use the row number as the enumerator's value, so this order must match
    // the values of TSiteEncryption. A new choice has to be added here in its numeric place.
    for (TSiteEncryption e : {seNone, seExplicitIfAvailable, seRequireExplicit, seImplicit})
        cbEncryption->addItem(EncryptionCaption(e));
    form->addRow(Label6, cbEncryption);

    Label7 = label(this, "Label7", "Server time zone offset:");
    cbServerTimeZone = new QComboBox(this);
    cbServerTimeZone->setObjectName(QStringLiteral("cbServerTimeZone"));
    cbServerTimeZone->addItem(QStringLiteral("Automatic"));
    // The sign is written separately and the digits come from the absolute value, since -30 / 60
    // is 0 and would lose the minus. For example, -210 gives "-", 210 / 60 = 3 and 210 % 60 = 30,
    // so "UTC-03:30". The loop adds 105 rows after "Automatic".
    for (int minutes = -12 * 60; minutes <= 14 * 60; minutes += 15)
        cbServerTimeZone->addItem(QStringLiteral("UTC%1%2:%3")
                                      .arg(minutes < 0 ? QChar('-') : QChar('+'))
                                      .arg(std::abs(minutes) / 60, 2, 10, QChar('0'))
                                      .arg(std::abs(minutes) % 60, 2, 10, QChar('0')),
                                  minutes);
    form->addRow(Label7, cbServerTimeZone);

    PassiveCheckBox = new QCheckBox(QStringLiteral("Passive mode"), this);
    PassiveCheckBox->setObjectName(QStringLiteral("PassiveCheckBox"));
    PassiveCheckBox->setChecked(true);
    form->addRow(QString(), PassiveCheckBox);

    auto* charsetLabel = label(this, "LabelNameCharset", "Character set of names:");
    cbNameCharset = new QComboBox(this);
    cbNameCharset->setObjectName(QStringLiteral("cbNameCharset"));
    cbNameCharset->addItem(QStringLiteral("Auto (UTF-8)"), QString());
    cbNameCharset->addItem(QStringLiteral("UTF-8"), QStringLiteral("UTF-8"));
    // The set's name is both caption and item data. The data is what CopyTo stores in the site and
    // what FillFrom searches for, so renaming a set would orphan the names already stored.
    for (const auto& set : LegacyCharsets())
        cbNameCharset->addItem(QString::fromLatin1(set.Name), QString::fromLatin1(set.Name));
    cbNameCharset->setToolTip(QStringLiteral(
        "Auto and UTF-8 take names as UTF-8; an older server may use one of the other sets"));
    charsetLabel->setBuddy(cbNameCharset);
    form->addRow(charsetLabel, cbNameCharset);
    // Box is a reference to the member pointer, so the lambda fills in the member itself. The
    // special value text appears at the minimum of the range, which makes a stored 0 read "No
    // limit".
    const auto limit = [&](QSpinBox*& Box, const char* Name, const char* Caption) {
        Box = new QSpinBox(this);
        Box->setObjectName(QLatin1String(Name));
        Box->setRange(0, 10'000'000);
        Box->setSuffix(QStringLiteral(" KiB/s"));
        Box->setSpecialValueText(QStringLiteral("No limit"));
        auto* caption = label(this, "LabelLimit", Caption);
        caption->setBuddy(Box);
        form->addRow(caption, Box);
    };
    limit(seDownloadLimit, "seDownloadLimit", "Download limit:");
    limit(seUploadLimit, "seUploadLimit", "Upload limit:");
    cbKeepAlive = new QCheckBox(QStringLiteral("Keep the connection alive while idle"), this);
    cbKeepAlive->setObjectName(QStringLiteral("cbKeepAlive"));
    cbKeepAlive->setChecked(true);
    form->addRow(QString(), cbKeepAlive);
    cbShowHiddenFiles = new QCheckBox(QStringLiteral("Show hidden files"), this);
    cbShowHiddenFiles->setObjectName(QStringLiteral("cbShowHiddenFiles"));
    form->addRow(QString(), cbShowHiddenFiles);

    btnOk = button(this, "btnOk", "Add");
    btnReplace = button(this, "btnReplace", "Replace");
    btnDelete = button(this, "btnDelete", "Delete");
    btnCancel = button(this, "btnCancel", "Cancel");
    // Each button closes through done() with its own code. mrYes and mrNo are neither
    // QDialog::Accepted nor QDialog::Rejected, so a caller must compare with TModalResult and not
    // test for acceptance.
    connect(btnOk, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(btnReplace, &QPushButton::clicked, this, [this] { done(mrYes); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { done(mrNo); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnOk);
    buttons->addWidget(btnReplace);
    buttons->addWidget(btnDelete);
    buttons->addStretch(1);
    buttons->addWidget(btnCancel);

    auto* main = new QVBoxLayout(this);
    main->addLayout(form);
    main->addSpacing(6);
    main->addLayout(buttons);
    // The dialog is held at its size hint, so the user cannot resize it.
    main->setSizeConstraint(QLayout::SetFixedSize);

    // This needs the four buttons to exist. It gives a dialog shown without EditSite a consistent
    // state, with "Add" as the default button.
    SetSiteSelected(false);
    centreOnScreen(*this, Parent);
}

// "Add" stays enabled either way: with a site chosen, it stores the fields as a further entry and
// leaves the chosen one alone.
void TfrmConfigureSite::SetSiteSelected(bool Selected) {
    btnReplace->setEnabled(Selected);
    btnDelete->setEnabled(Selected);
    btnOk->setDefault(!Selected);
    btnReplace->setDefault(Selected);
}

// Fills every input from Site and must run before the dialog is shown, since it overwrites
// whatever was typed.
void TfrmConfigureSite::FillFrom(const TFTPSiteInfo& Site) {
    edAddress->setText(QString::fromStdString(Site.Address));
    edDisplayName->setText(QString::fromStdString(Site.Name));
    edUserName->setText(QString::fromStdString(Site.UserName));
    edPassword->setText(QString::fromStdString(Site.Password));
    edRootFolder->setText(QString::fromStdString(Site.RootDir));
    PassiveCheckBox->setChecked(Site.Passive);
    cbEncryption->setCurrentIndex(Site.Encryption);
    // Row 0 is "Automatic" and stands for a site without an offset. An offset of 330 minutes is
    // found at row (330 + 720) / 15 + 1 = 71. One that is not on the list, such as 50, makes
    // findData return -1 and the box falls back to row 0.
    const int zone = Site.ServerTimeZoneMinutes
                         ? cbServerTimeZone->findData(int(*Site.ServerTimeZoneMinutes))
                         : 0;
    cbServerTimeZone->setCurrentIndex(zone < 0 ? 0 : zone);
    // A name that is not among the rows selects the first one instead of leaving the box without a
    // selection.
    const int charset = cbNameCharset->findData(QString::fromStdString(Site.NameCharset));
    cbNameCharset->setCurrentIndex(charset < 0 ? 0 : charset);
    cbKeepAlive->setChecked(Site.KeepAlive);
    cbShowHiddenFiles->setChecked(Site.ShowHiddenFiles);
    seDownloadLimit->setValue(Site.DownloadLimit);
    seUploadLimit->setValue(Site.UploadLimit);
}

// Writes just the settings the dialog shows. Others in the entry, such as AllowPlainFtp, keep
// their value when a site is replaced.
void TfrmConfigureSite::CopyTo(TFTPSiteInfo& Site) const {
    Site.Address = edAddress->text().toStdString();
    Site.Name = edDisplayName->text().toStdString();
    Site.UserName = edUserName->text().toStdString();
    Site.Password = edPassword->text().toStdString();
    Site.RootDir = edRootFolder->text().toStdString();
    Site.Passive = PassiveCheckBox->isChecked();
    Site.Encryption = static_cast<TSiteEncryption>(cbEncryption->currentIndex());
    // "Automatic" was added without data, so its QVariant is invalid and no offset is stored.
    // UTC+00:00 carries a valid 0, which keeps it distinct from "Automatic".
    const QVariant zone = cbServerTimeZone->currentData();
    Site.ServerTimeZoneMinutes =
        zone.isValid() ? std::optional<std::int32_t>(zone.toInt()) : std::nullopt;
    Site.NameCharset = cbNameCharset->currentData().toString().toStdString();
    Site.KeepAlive = cbKeepAlive->isChecked();
    Site.ShowHiddenFiles = cbShowHiddenFiles->isChecked();
    Site.DownloadLimit = seDownloadLimit->value();
    Site.UploadLimit = seUploadLimit->value();
}

// Escape and the window's close button arrive here. The base version would close with 0, which is
// mrNone, and EditSite would then take its default branch and leave SelectedSite unchanged.
void TfrmConfigureSite::reject() {
    done(mrCancel);
}

void TfrmConfigureSite::cbMaskPasswordClick() {
    edPassword->setEchoMode(cbMaskPassword->isChecked() ? QLineEdit::Password : QLineEdit::Normal);
}

bool EditSite(int ItemIndex, TFTPSiteList& SiteList, int& SelectedSite, QWidget* Parent,
              const std::function<int(TfrmConfigureSite&)>& Show) {
    // ItemIndex is overwritten below when no site is chosen, so K keeps the position that Replace
    // reports back.
    const int K = ItemIndex == -1 ? 0 : ItemIndex;
    const bool Selected = ItemIndex != -1;
    // With no site chosen, the dialog works on a fresh entry: FillFrom shows its initial values
    // and "Add" later fills this same entry. Every way out other than confirming has to delete it
    // again.
    if (!Selected) ItemIndex = SiteList.IndexOf(&SiteList.NewEntry());

    int result = mrNone;
    TfrmConfigureSite dialog(Parent);
    // If filling or running the dialog throws, the blank entry is removed before the exception
    // travels on, so the caller finds the list as it was.
    try {
        dialog.FillFrom(SiteList.Items(ItemIndex));
        dialog.SetSiteSelected(Selected);
        result = Show ? Show(dialog) : dialog.exec();
    } catch (...) {
        if (!Selected) SiteList.Delete(ItemIndex);
        throw;
    }

    switch (result) {
    case mrOk: {
        // With a site chosen, "Add" creates a second entry and the original stays as it is.
        // Otherwise the blank entry made above is used, so no extra one appears.
        TFTPSiteInfo& entry = Selected ? SiteList.NewEntry() : SiteList.Items(ItemIndex);
        dialog.CopyTo(entry);
        SelectedSite = SiteList.IndexOf(&entry);
        return true;
    }
    case mrCancel:
        // The list is back to what it was, and returning false tells the caller that there is
        // nothing to save.
        if (!Selected) SiteList.Delete(ItemIndex);
        SelectedSite = -1;
        return false;
    case mrYes:
        // The entry is overwritten in place, so its position does not change and K remains the
        // right selection after the reload.
        dialog.CopyTo(SiteList.Items(ItemIndex));
        SelectedSite = K;
        return true;
    case mrNo:
        SiteList.Delete(ItemIndex);
        SelectedSite = -1;
        return true;
    default:
        // The blank entry made for the dialog must not linger: it would be saved with the next
        // change of settings.
        if (!Selected) SiteList.Delete(ItemIndex);
        return false;
    }
}

} // namespace quillon
