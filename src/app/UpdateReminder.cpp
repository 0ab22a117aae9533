/*
 * Decides from a stored date whether a reminder is due, and opens either a configured home page or
 * the bundled help. DecideReminder moves the stored date to today when it says yes, so a second
 * call on the same day says no. HomePage reads the address that OpenHomePageOrHelp can be given,
 * where an empty one leads to the help window.
 */
#include "app/UpdateReminder.h"

#include "app/HelpWindow.h"
#include "platform/RegistryIniFile.h"

#include <QDesktopServices>
#include <QUrl>

namespace quillon {

namespace {
const std::string kGeneral = "GENERAL";
}

// Within a month more than three days must pass: stored on the 10th, the 13th is not due (13 < 13)
// but the 14th is. A new month or year is due from its first day.
bool ReminderDue(int StoredYear, int StoredMonth, int StoredDay, int Year, int Month, int Day) {
    return StoredYear < Year || Month > StoredMonth || StoredDay + 3 < Day;
}

bool DecideReminder(TRegistryIniFile& Store, QDate Today) {
    const int year = Store.ReadInteger(kGeneral, "Year", 2000);
    const int month = Store.ReadInteger(kGeneral, "Month", 1);
    const int day = Store.ReadInteger(kGeneral, "Day", 1);
    const bool due = ReminderDue(year, month, day, Today.year(), Today.month(), Today.day());
    if (due) {
        // One write, so the store never holds a date mixed from two days.
        Store.BeginUpdate();
        try {
            Store.WriteInteger(kGeneral, "Year", Today.year());
            Store.WriteInteger(kGeneral, "Month", Today.month());
            Store.WriteInteger(kGeneral, "Day", Today.day());
        } catch (...) {
            // EndUpdate still has to match BeginUpdate, but its own registry error is dropped so
            // that the caller sees the first failure.
            try {
                Store.EndUpdate();
            } catch (const ERegistryException&) {}
            throw;
        }
        Store.EndUpdate();
    }
    return due;
}

QString HomePage(const TRegistryIniFile& Store) {
    if (Store.GetDataType(kGeneral, "HomePage") == TRegDataType::rdString) {
        const QString page =
            QString::fromStdString(Store.ReadString(kGeneral, "HomePage", "")).trimmed();
        if (!page.isEmpty()) return page;
    }
    return {};
}

void OpenHomePage(const QString& Url, const std::function<void(const QString&)>& Log) {
    // Strict parsing rejects a malformed address instead of repairing it. The scheme test is
    // needed as well, because a bare host name parses as a valid relative URL.
    const QUrl url(Url.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) {
        if (Log) Log(QStringLiteral("The home page address \"%1\" is not valid").arg(Url));
        return;
    }
    if (!QDesktopServices::openUrl(url) && Log)
        Log(QStringLiteral("Cannot open %1: no web browser is available").arg(url.toString()));
}

void OpenHomePageOrHelp(const QString& HomePage, QWidget* Parent,
                        const std::function<void(const QString&)>& Log) {
    if (HomePage.trimmed().isEmpty())
        ShowHelpPage(Parent, QUrl(QString::fromLatin1(kUpdatingHelpPage)));
    else
        OpenHomePage(HomePage, Log);
}

} // namespace quillon
