/*
 * Builds the modal settings dialog and moves an application configuration into it and back. The
 * constructor only creates the widgets with default values; EditApplicationConfig overwrites these
 * from the configuration, shows the dialog and, when it ends with mrOk, reads the widgets back.
 * Any other result leaves the configuration untouched. The port is the one free text that is
 * checked, and only after the dialog has ended; the numeric boxes limit their values themselves.
 */
#include "app/ConfigureApplicationForm.h"

#include "platform/Convert.h"
#include "platform/Exceptions.h"
#include "session/FtpExistingTarget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace quillon {

namespace {

// Uses the parent's screen, or the primary one without a parent; with no screen at all the
// position is left alone. The dialog must have its final size by now, because the centre is worked
// out from its present frame.
void centreOnScreen(QWidget& dialog, QWidget* parent) {
    QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    QRect frame = dialog.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    dialog.move(frame.topLeft());
}

// Converts before anything is assigned, so a bad port leaves every setting as it was.
std::int32_t portFromText(const QString& text) {
    // 0 is accepted, being what the field holds by default; "70000" converts but is then refused
    // by the range check.
    const std::string s = text.toStdString();
    const std::int32_t port = StrToInt(s);
    if (port < 0 || port > 65535)
        throw EConvertError("'" + s + "' is not a valid port number (0 to 65535)");
    return port;
}

} // namespace

// Every widget gets a parent, directly or through a layout, so Qt deletes them with the dialog and
// no destructor has to. With CustomizeWindowHint only the hints listed here apply, which leaves
// out the minimise and maximise buttons.
TfrmConfigureApplication::TfrmConfigureApplication(QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("frmConfigureApplication"));
    setWindowTitle(QStringLiteral("Settings"));

    pcMain = new QTabWidget(this);
    pcMain->setObjectName(QStringLiteral("pcMain"));

    TabSheet1 = new QWidget(pcMain);
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    CheckBox1 = new QCheckBox(QStringLiteral("Use Proxy"), TabSheet1);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    Label1 = new QLabel(QStringLiteral("Host"), TabSheet1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Edit1 = new QLineEdit(TabSheet1);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Label1->setBuddy(Edit1);
    Label2 = new QLabel(QStringLiteral("Port"), TabSheet1);
    Label2->setObjectName(QStringLiteral("Label2"));
    // The field has no validator: any text can be typed, and portFromText judges it after Ok.
    Edit2 = new QLineEdit(QStringLiteral("0"), TabSheet1);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setMaximumWidth(80);
    Label2->setBuddy(Edit2);
    auto* proxy = new QFormLayout(TabSheet1);
    proxy->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    proxy->addRow(CheckBox1);
    proxy->addRow(Label1, Edit1);
    proxy->addRow(Label2, Edit2);
    pcMain->addTab(TabSheet1, QStringLiteral("Proxy Settings"));

    TabSheet2 = new QWidget(pcMain);
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    // Radio buttons with the same parent exclude each other, so checking one clears the other and
    // EditApplicationConfig need read only RadioButton2.
    RadioButton1 = new QRadioButton(QStringLiteral("ASCII"), TabSheet2);
    RadioButton1->setObjectName(QStringLiteral("RadioButton1"));
    RadioButton2 = new QRadioButton(QStringLiteral("Binary"), TabSheet2);
    RadioButton2->setObjectName(QStringLiteral("RadioButton2"));
    RadioButton2->setChecked(true);
    cbUseQueue = new QCheckBox(QStringLiteral("Transfer through the queue"), TabSheet2);
    cbUseQueue->setObjectName(QStringLiteral("cbUseQueue"));
    cbUseQueue->setChecked(true);
    seSimultaneous = new QSpinBox(TabSheet2);
    seSimultaneous->setObjectName(QStringLiteral("seSimultaneous"));
    // setValue clamps to this range: a configured 25 is shown as 10, and Ok then stores 10.
    seSimultaneous->setRange(1, 10);
    seSimultaneous->setValue(2);
    // toggled fires only on a change of state, so the two must agree from the start: the check box
    // is on and the spin box enabled.
    connect(cbUseQueue, &QCheckBox::toggled, seSimultaneous, &QWidget::setEnabled);
    auto* simultaneous = new QHBoxLayout;
    simultaneous->addWidget(new QLabel(QStringLiteral("Simultaneous transfers:"), TabSheet2));
    simultaneous->addWidget(seSimultaneous);
    simultaneous->addStretch(1);
    cbKeepTimes = new QCheckBox(QStringLiteral("Keep modification times"), TabSheet2);
    cbKeepTimes->setObjectName(QStringLiteral("cbKeepTimes"));
    cbKeepTimes->setChecked(true);
    // Each item carries its action's number as user data. The configuration is filled from that
    // number and not from the item's position, so the order of the items can change without
    // altering stored settings.
    const auto actionBox = [this](const char* Name) {
        auto* box = new QComboBox(TabSheet2);
        box->setObjectName(QString::fromLatin1(Name));
        for (const TExistingAction action : ExistingActions())
            box->addItem(QString::fromUtf8(ExistingActionCaption(action).data(),
                                           qsizetype(ExistingActionCaption(action).size())),
                         static_cast<int>(action));
        return box;
    };
    cbDownloadExists = actionBox("cbDownloadExists");
    cbUploadExists = actionBox("cbUploadExists");
    auto* exists = new QFormLayout;
    exists->addRow(QStringLiteral("When a downloaded file exists:"), cbDownloadExists);
    exists->addRow(QStringLiteral("When an uploaded file exists:"), cbUploadExists);
    auto* transfer = new QVBoxLayout(TabSheet2);
    transfer->addWidget(RadioButton1);
    transfer->addWidget(RadioButton2);
    transfer->addSpacing(8);
    transfer->addWidget(cbUseQueue);
    transfer->addLayout(simultaneous);
    transfer->addSpacing(8);
    transfer->addWidget(cbKeepTimes);
    transfer->addLayout(exists);
    auto* limits = new QFormLayout;
    // Box is a reference to the member pointer, so the call both creates the spin box and sets the
    // member. The special text replaces the number at the minimum, so 0 reads "No limit". The
    // ampersand in the caption gives a shortcut that moves the focus to the box, which works only
    // through the buddy.
    const auto limit = [&](QSpinBox*& Box, const char* Name, const QString& Caption) {
        Box = new QSpinBox(TabSheet2);
        Box->setObjectName(QLatin1String(Name));
        Box->setRange(0, 10'000'000);
        Box->setSuffix(QStringLiteral(" KiB/s"));
        Box->setSpecialValueText(QStringLiteral("No limit"));
        auto* caption = new QLabel(Caption, TabSheet2);
        caption->setBuddy(Box);
        limits->addRow(caption, Box);
    };
    limit(seDownloadLimit, "seDownloadLimit", QStringLiteral("&Download limit:"));
    limit(seUploadLimit, "seUploadLimit", QStringLiteral("&Upload limit:"));
    transfer->addLayout(limits);
    cbKeepAlive = new QCheckBox(QStringLiteral("&Keep idle connections alive"), TabSheet2);
    cbKeepAlive->setObjectName(QStringLiteral("cbKeepAlive"));
    cbKeepAlive->setToolTip(QStringLiteral(
        "A harmless command every 30 to 60 seconds while a connection idles, for up to 30 "
        "minutes without activity; sites can turn it off for themselves"));
    cbKeepAlive->setChecked(true);
    transfer->addWidget(cbKeepAlive);
    transfer->addStretch(1);
    pcMain->addTab(TabSheet2, QStringLiteral("Transfer Type"));
    pcMain->setCurrentIndex(0);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    btnOk = new QPushButton(QStringLiteral("Ok"), Panel1);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    // Enter presses Ok from the input fields; without autoDefault, Cancel does not take over as
    // the default button when it gets the focus.
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), Panel1);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setAutoDefault(false);
    // done() ends the dialog with the very code that EditApplicationConfig compares with mrOk, so
    // both buttons go through it rather than through accept().
    connect(btnOk, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
    auto* buttons = new QHBoxLayout(Panel1);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);

    auto* main = new QVBoxLayout(this);
    main->addWidget(pcMain, 1);
    main->addWidget(Panel1);

    // The size hint comes from the layouts, so this has to follow them. Each dimension is raised
    // separately: a hint of 300 by 400 becomes 355 by 400.
    setFixedSize(sizeHint().expandedTo(QSize(355, 242)));
    centreOnScreen(*this, Parent);
}

// QDialog calls this for Escape and for the window's close button, so both end with the same code
// as the Cancel button.
void TfrmConfigureApplication::reject() {
    done(mrCancel);
}

// Show, when given, stands in for exec(): it receives the filled dialog, may change its widgets,
// and its return value is taken as the result. Returns true only if Config was updated.
bool EditApplicationConfig(TApplicationConfig& Config, QWidget* Parent,
                           const std::function<int(TfrmConfigureApplication&)>& Show) {
    TfrmConfigureApplication dialog(Parent);
    dialog.Edit2->setText(QString::number(Config.Port));
    dialog.Edit1->setText(QString::fromStdString(Config.Host));
    dialog.CheckBox1->setChecked(Config.Proxy);
    dialog.RadioButton1->setChecked(!Config.Binary);
    dialog.RadioButton2->setChecked(Config.Binary);
    dialog.cbUseQueue->setChecked(Config.UseQueue);
    dialog.seSimultaneous->setValue(Config.SimultaneousTransfers);
    // Set outright as well, since the toggled signal does not fire when the check box already has
    // the configured state.
    dialog.seSimultaneous->setEnabled(Config.UseQueue);
    dialog.cbKeepTimes->setChecked(Config.KeepModificationTimes);
    // The boxes list the actions in ordinal order.
    dialog.cbDownloadExists->setCurrentIndex(dialog.cbDownloadExists->findData(static_cast<int>(
        ExistingActionFromOrdinal(Config.DownloadExistsAction, TExistingAction::Ask))));
    // findData looks the item up by the stored number, the counterpart of currentData when reading
    // back.
    dialog.cbUploadExists->setCurrentIndex(dialog.cbUploadExists->findData(static_cast<int>(
        ExistingActionFromOrdinal(Config.UploadExistsAction, TExistingAction::Ask))));
    dialog.cbKeepAlive->setChecked(Config.KeepAlive);
    dialog.seDownloadLimit->setValue(Config.DownloadLimit);
    dialog.seUploadLimit->setValue(Config.UploadLimit);
    const int result = Show ? Show(dialog) : dialog.exec();
    if (result != mrOk) return false;
    // Nothing here catches the EConvertError of a port out of range: it reaches the caller, with
    // the dialog already ended. This has to stay the first assignment.
    Config.Port = portFromText(dialog.Edit2->text());
    Config.Host = dialog.Edit1->text().toStdString();
    Config.Proxy = dialog.CheckBox1->isChecked();
    Config.Binary = dialog.RadioButton2->isChecked();
    Config.UseQueue = dialog.cbUseQueue->isChecked();
    // A disabled spin box keeps its value, so the number survives while the queue is switched off.
    Config.SimultaneousTransfers = dialog.seSimultaneous->value();
    Config.KeepModificationTimes = dialog.cbKeepTimes->isChecked();
    Config.DownloadExistsAction = dialog.cbDownloadExists->currentData().toInt();
    Config.UploadExistsAction = dialog.cbUploadExists->currentData().toInt();
    Config.KeepAlive = dialog.cbKeepAlive->isChecked();
    // In KiB/s, with 0 for no limit, just as the box holds it.
    Config.DownloadLimit = dialog.seDownloadLimit->value();
    Config.UploadLimit = dialog.seUploadLimit->value();
    return true;
}

} // namespace quillon
