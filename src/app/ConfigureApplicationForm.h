#pragma once

#include "app/ConfigureSiteForm.h"
#include "config/ApplicationConfiguration.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QWidget;

namespace quillon {

// The settings dialog: the proxy fields, the transfer type and what transfers do with times and
// existing targets. "Ok" closes with mrOk, "Cancel"
// or closing the window with mrCancel.
class TfrmConfigureApplication : public QDialog {
    Q_OBJECT
  public:
    explicit TfrmConfigureApplication(QWidget* Parent = nullptr);

    void reject() override;

    QTabWidget* pcMain = nullptr;
    QWidget* TabSheet1 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QWidget* TabSheet2 = nullptr;
    QRadioButton* RadioButton1 = nullptr;
    QRadioButton* RadioButton2 = nullptr;
    QCheckBox* cbUseQueue = nullptr;
    QSpinBox* seSimultaneous = nullptr;
    QCheckBox* cbKeepTimes = nullptr;
    // The default action when a download's or an upload's target exists.
    QComboBox* cbDownloadExists = nullptr;
    QComboBox* cbUploadExists = nullptr;
    QCheckBox* cbKeepAlive = nullptr;
    QSpinBox* seDownloadLimit = nullptr; // KiB/s, 0: none
    QSpinBox* seUploadLimit = nullptr;
    QWidget* Panel1 = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;
};

// Shows the settings dialog for Config. Returns true when the user confirmed and Config took the
// new values. A port that is no integer raises EConvertError "'<text>' is not a valid integer
// value", one outside 0..65535 EConvertError as well; Config is left untouched then. Show, when
// set, runs the dialog instead of exec() and returns its result.
bool EditApplicationConfig(TApplicationConfig& Config, QWidget* Parent,
                           const std::function<int(TfrmConfigureApplication&)>& Show = {});

} // namespace quillon
