#pragma once

#include <QDialog>

#include <array>
#include <optional>

class QCheckBox;
class QLineEdit;
class QLabel;
class QPushButton;

namespace quillon {

// Owner, group and others: read, write and execute, and the same as an octal number; either
// side follows the other. For folders, whether the change goes to what they hold too.
class TPermissionsDialog : public QDialog {
    Q_OBJECT
  public:
    // Mode: as listed, or nullopt when the listing does not show it (the boxes start empty).
    TPermissionsDialog(const QString& Names, std::optional<int> Mode, bool Folders,
                       QWidget* Parent = nullptr);

    // The mode the boxes show; the special bits of a mode set as a number are kept.
    int Mode() const { return FMode; }
    bool Recursive() const;

    // The boxes in the order owner rwx, group rwx, others rwx.
    QCheckBox* Box(int Index) const { return FBoxes[std::size_t(Index)]; }
    QLineEdit* OctalEdit() const { return FOctal; }
    QCheckBox* RecursiveBox() const { return FRecursive; }

  private:
    void FromBoxes();
    void FromOctal(const QString& Text);
    void ShowMode();

    int FMode = 0;
    bool FUpdating = false;
    std::array<QCheckBox*, 9> FBoxes{};
    QLineEdit* FOctal = nullptr;
    QCheckBox* FRecursive = nullptr;
    QPushButton* FOk = nullptr;
};

} // namespace quillon
