#pragma once

#include "session/TransferQueue.h"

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

// Asks what to do with a file that exists at the target: the file's name, both sides' size and
// modification time, the actions of TExistingAction (Resume only where it fits, a rule that needs
// a side's unknown size or time not for this file) and whether the answer holds for the rest of
// the queue or of the session. Cancel skips the file.
class TExistingFileDialog : public QDialog {
    Q_OBJECT
  public:
    // Proposed: the name Rename offers ("name (1).ext", free beside the target).
    TExistingFileDialog(const TExistingTarget& Target, const std::string& Proposed,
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
