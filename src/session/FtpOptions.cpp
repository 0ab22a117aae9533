/*
 * Routes questions and errors to the host's hooks.
 */
#include "session/FtpOptions.h"

namespace quillon {

bool TOptionsBehaviour::GetConfirmation(const std::string& Message) {
    // A set event is final: ConfirmationBox is not asked even if it answers no.
    if (OnGetConfirmation) {
        bool confirm = false;
        OnGetConfirmation(*this, Message, confirm);
        return confirm;
    }
    return ConfirmationBox && ConfirmationBox(Message);
}

void TOptionsBehaviour::ShowError(const std::string& Message) {
    if (ShowErrorDialog && ErrorBox) ErrorBox(Message);
}

} // namespace quillon
