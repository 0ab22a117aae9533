/*
 * Asks the user what to do with a target that exists and turns the widgets' state into a
 * TExistingAnswer. The constructor makes one radio button per action, disables those that cannot
 * work for this pair of files and checks a default. From then on updateControls runs after each
 * change of the choice or of the new name and decides whether OK can be pressed. Answer reads the
 * same widgets once the dialog has been accepted. The choices and the name field must exist before
 * the signals are connected, because updateControls uses them without a null test.
 */
#include "visualftp/ExistingFileDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace quillon {

// In an English locale a side of 12345 bytes without a known time gives "12,345 bytes, time
// unknown".
QString TExistingFileDialog::DescribeSide(const TFileState& Side) {
    if (!Side.Exists) return {};
    const QLocale locale;
    const QString size = Side.HasSize()
                             ? QStringLiteral("%1 bytes").arg(locale.toString(qlonglong(Side.Size)))
                             : QStringLiteral("size unknown");
    QString time = QStringLiteral("time unknown");
    if (Side.HasTime()) {
        const QDateTime at = QDateTime::fromSecsSinceEpoch(*Side.ModifiedUtc).toLocalTime();
        // A resolution of 60 seconds or more means that the seconds are not known, so they are
        // left out rather than shown as 00.
        time =
            locale.toString(at, Side.TimeResolution >= 60 ? QStringLiteral("yyyy-MM-dd HH:mm")
                                                          : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    return size + QStringLiteral(", ") + time;
}

TExistingFileDialog::TExistingFileDialog(const TExistingTarget& Target, const std::string& Proposed,
                                         QWidget* Parent)
    : QDialog(Parent) {
    setObjectName(QStringLiteral("ExistingFileDialog"));
    setWindowTitle(QStringLiteral("The file exists"));
    auto* layout = new QVBoxLayout(this);
    // The target lies here for a download and on the server for an upload; the heading and the
    // labels of both sides follow from this.
    const bool download = Target.Direction == TTransferDirection::Download;
    auto* heading =
        new QLabel(QStringLiteral("\"%1\" exists %2.")
                       .arg(QString::fromStdString(Target.Name),
                            download ? QStringLiteral("here") : QStringLiteral("on the server")),
                   this);
    // Without this a label guesses the format, and a file name that looks like HTML would be shown
    // as markup.
    heading->setTextFormat(Qt::PlainText);
    layout->addWidget(heading);

    auto* sides = new QGridLayout;
    sides->addWidget(new QLabel(download ? QStringLiteral("On the server (source):")
                                         : QStringLiteral("Here (source):"),
                                this),
                     0, 0);
    sides->addWidget(new QLabel(DescribeSide(Target.Source), this), 0, 1);
    sides->addWidget(new QLabel(download ? QStringLiteral("Here (target):")
                                         : QStringLiteral("On the server (target):"),
                                this),
                     1, 0);
    sides->addWidget(new QLabel(DescribeSide(Target.Target), this), 1, 1);
    layout->addLayout(sides);

    FGroup = new QButtonGroup(this);
    for (TExistingAction action : ExistingActions()) {
        // Ask is this dialog itself, so it gets no button and Choice returns null for it.
        if (action == TExistingAction::Ask) continue;
        auto* button = new QRadioButton(
            QString::fromStdString(std::string(ExistingActionCaption(action))), this);
        button->setObjectName(QStringLiteral("choice-") +
                              QString::fromStdString(std::string(ExistingActionName(action))));
        // A rule that cannot decide for this file (a size or time is unknown) is not offered
        // for it; Resume only where the target is smaller and the transfer binary.
        bool fits = true;
        // Each rule is tried on this very pair of files, and an outcome of Ask means that it could
        // not decide. Rename leaves the existing file alone, needs no such test and stays enabled.
        if (action == TExistingAction::Resume)
            fits = CanResume(Target);
        else if (action != TExistingAction::Rename)
            fits = DecideExisting(Target, action).Outcome != TExistingOutcome::Ask;
        button->setEnabled(fits);
        // The button's id is the action's number, which Answer casts back from checkedId.
        FGroup->addButton(button, int(action));
        FChoices[action] = button;
        layout->addWidget(button);
        if (action == TExistingAction::Rename) {
            FNewName = new QLineEdit(this);
            FNewName->setObjectName(QStringLiteral("NewName"));
            FNewName->setText(QString::fromStdString(Proposed));
            // With no proposal the field stays empty and read-only. updateControls accepts that as
            // valid, and Answer then returns an empty NewName.
            if (Proposed.empty()) {
                // The transfer finds a free name itself.
                FNewName->setPlaceholderText(QStringLiteral("a free name beside it"));
                FNewName->setReadOnly(true);
            }
            auto* indent = new QHBoxLayout;
            indent->addSpacing(24);
            indent->addWidget(FNewName);
            layout->addLayout(indent);
        }
    }
    // Enter takes what keeps the newer file, where that can be told; else nothing is lost.
    QRadioButton* preferred = FChoices[TExistingAction::Newer];
    // The lookup gives null for an action without a button, so ExistingActions must go on listing
    // Newer and Skip, and likewise Rename for updateControls.
    if (!preferred->isEnabled()) preferred = FChoices[TExistingAction::Skip];
    preferred->setChecked(true);

    FRestOfQueue = new QCheckBox(QStringLiteral("Do the same for the rest of this queue"), this);
    FRestOfSession =
        new QCheckBox(QStringLiteral("Do the same for the rest of this session"), this);
    FRestOfQueue->setObjectName(QStringLiteral("RestOfQueue"));
    FRestOfSession->setObjectName(QStringLiteral("RestOfSession"));
    layout->addWidget(FRestOfQueue);
    layout->addWidget(FRestOfSession);
    // The two boxes exclude each other but may both be off, which a radio group would not allow.
    // Clearing the other box emits its signal with On false, which does nothing, so the handlers
    // do not call each other in a circle.
    connect(FRestOfQueue, &QCheckBox::toggled, this, [this](bool On) {
        if (On) FRestOfSession->setChecked(false);
    });
    connect(FRestOfSession, &QCheckBox::toggled, this, [this](bool On) {
        if (On) FRestOfQueue->setChecked(false);
    });

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    connect(FGroup, &QButtonGroup::idToggled, this, [this] { updateControls(); });
    connect(FNewName, &QLineEdit::textChanged, this, [this] { updateControls(); });
    FOk = buttons->button(QDialogButtonBox::Ok);
    // The default was checked before the signals were connected, so the first state of the name
    // field and of OK is set here.
    updateControls();
}

void TExistingFileDialog::updateControls() {
    const bool renaming = FChoices[TExistingAction::Rename]->isChecked();
    FNewName->setEnabled(renaming);
    // Trimmed just as in Answer, so the name tested is the name returned: " b.txt " counts as
    // "b.txt", and blanks alone disable OK.
    const QString name = FNewName->text().trimmed();
    // A new name is a name, not a path.
    const bool nameOk =
        FNewName->isReadOnly() || (!name.isEmpty() && name != QLatin1String(".") &&
                                   name != QLatin1String("..") && !name.contains(QLatin1Char('/')));
    // The name matters only while Rename is chosen; a bad text left in the field does not block
    // the other actions.
    FOk->setEnabled(!renaming || nameOk);
}

// result() is not Accepted before the dialog closes or after Cancel, and the default answer is
// returned then.
TExistingAnswer TExistingFileDialog::Answer() const {
    TExistingAnswer answer;
    if (result() != QDialog::Accepted) return answer;
    answer.Action = TExistingAction(FGroup->checkedId());
    if (answer.Action == TExistingAction::Rename)
        answer.NewName = FNewName->text().trimmed().toStdString();
    // The toggle handlers let at most one box be checked; with neither, the answer holds for this
    // file alone.
    answer.Scope = FRestOfQueue->isChecked()     ? TExistingAnswer::TScope::Queue
                   : FRestOfSession->isChecked() ? TExistingAnswer::TScope::Session
                                                 : TExistingAnswer::TScope::File;
    return answer;
}

QRadioButton* TExistingFileDialog::Choice(TExistingAction Action) const {
    const auto it = FChoices.find(Action);
    return it == FChoices.end() ? nullptr : it->second;
}

} // namespace quillon
