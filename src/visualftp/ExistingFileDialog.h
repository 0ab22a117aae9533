#pragma once

#include "session/FtpExistingTarget.h"

#include <QDialog>

#include <map>
#include <string>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace quillon {

// The user's answer for a transfer whose target exists.
struct TExistingAnswer {
    // Skip for Cancel; never Ask.
    TExistingAction Action = TExistingAction::Skip;
    std::string NewName; // Rename: the name to transfer to, beside the target
    enum class TScope { File, Queue, Session };
    TScope Scope = TScope::File;
};

// Asks what to do with a file that exists at the target: the file's name, both sides' size and
// modification time, the actions of TExistingAction (Resume only where it fits, a rule that needs
// a side's unknown size or time not for this file) and whether the answer holds for the rest of
// the queue or of the session. Cancel skips the file.
class TExistingFileDialog : public QDialog {
    Q_OBJECT
  public:
    // NameTaken proposes the name for Rename ("name (1).ext").
    TExistingFileDialog(const TExistingTarget& Target, const TNameTaken& NameTaken,
                        QWidget* Parent = nullptr);

    TExistingAnswer Answer() const;

    QRadioButton* Choice(TExistingAction Action) const;
    QLineEdit* NewNameEdit() const { return FNewName; }
    QCheckBox* RestOfQueueBox() const { return FRestOfQueue; }
    QCheckBox* RestOfSessionBox() const { return FRestOfSession; }

    // "12,345 bytes" and the local time, or "unknown"; for a side that is not there, "".
    static QString DescribeSide(const TFileState& Side);

  private:
    void updateControls();

    std::map<TExistingAction, QRadioButton*> FChoices;
    QButtonGroup* FGroup = nullptr;
    QLineEdit* FNewName = nullptr;
    QCheckBox* FRestOfQueue = nullptr;
    QCheckBox* FRestOfSession = nullptr;
    QPushButton* FOk = nullptr;
};

} // namespace quillon
