#pragma once

#include <QDialog>
#include <QFileInfo>
#include <QStringList>

namespace quillon {

// An item's details in a dialog of our own: name, path, type, size, modified, permissions.
class TPropertiesDialog : public QDialog {
    Q_OBJECT
  public:
    TPropertiesDialog(const QFileInfo& info, QWidget* parent = nullptr);
    QString Field(const QString& label) const;

  private:
    QStringList FLabels, FValues;
};

} // namespace quillon
