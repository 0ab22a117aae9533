#pragma once

#include <functional>
#include <string>

namespace quillon {

class TOptionsBehaviour;

// (Sender, message, in-out answer starting false).
using TGetConfirmationEvent =
    std::function<void(TOptionsBehaviour& Sender, const std::string& Messagetext, bool& Confirm)>;

// The remote browser's behaviour options. The platform's message boxes are hooks so that this
// object stays free of any toolkit: the GUI fills them, a terminal host fills them with prompts.
class TOptionsBehaviour {
  public:
    bool AutoVerifyFile = false;
    bool ShowErrorDialog = false;
    bool ShowPasswordDialog = false;
    TGetConfirmationEvent OnGetConfirmation;

    // The yes/no box: true exactly when the user chose Yes. Unset: the answer is No.
    std::function<bool(const std::string& Message)> ConfirmationBox;
    // The error box with an OK button.
    std::function<void(const std::string& Message)> ErrorBox;

    bool GetConfirmation(const std::string& Message);
    void ShowError(const std::string& Message);
};

} // namespace quillon
