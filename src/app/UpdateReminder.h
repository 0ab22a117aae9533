#pragma once

#include <QDate>
#include <QString>

#include <functional>

namespace quillon {

class TRegistryIniFile;

// Where the reminder and the about box send the user unless GENERAL/HomePage says otherwise.
inline const char* const kDefaultHomePage = "https://quillon.org/";

// Whether a reminder last shown on the stored date is due today. The three tests are
// independent of each other: a greater month is due even when the stored year is later.
bool ReminderDue(int StoredYear, int StoredMonth, int StoredDay, int Year, int Month, int Day);

// Reads GENERAL/Year, Month, Day (2000, 1, 1 when absent) and, when the reminder is due, stores
// Today there at once, whether or not the reminder gets shown in this run. Raises
// ERegistryException when the store cannot be read or written.
bool DecideReminder(TRegistryIniFile& Store, QDate Today);

// GENERAL/HomePage, or kDefaultHomePage when it is empty, missing or not a string.
QString HomePage(const TRegistryIniFile& Store);

// Hands the address to the desktop's browser. Without a browser (or with a bad address) it
// tells Log and nothing else: the page is a courtesy, not worth an error box.
void OpenHomePage(const QString& Url, const std::function<void(const QString&)>& Log);

} // namespace quillon
