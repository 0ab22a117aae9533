#pragma once

#include <QDate>
#include <QString>

#include <functional>

class QWidget;

namespace quillon {

class TRegistryIniFile;

// The bundled page on getting a newer Quillon: what the reminder and the about box show unless
// the user or a packager set GENERAL/HomePage. Nothing outside the program opens by default.
inline const char* const kUpdatingHelpPage = "qrc:/help/updating.html";

// Whether a reminder last shown on the stored date is due today. The three tests are
// independent of each other: a greater month is due even when the stored year is later.
bool ReminderDue(int StoredYear, int StoredMonth, int StoredDay, int Year, int Month, int Day);

// Reads GENERAL/Year, Month, Day (2000, 1, 1 when absent) and, when the reminder is due, stores
// Today there at once, whether or not the reminder gets shown in this run. Raises
// ERegistryException when the store cannot be read or written.
bool DecideReminder(TRegistryIniFile& Store, QDate Today);

// GENERAL/HomePage, or empty when it is empty, missing or not a string.
QString HomePage(const TRegistryIniFile& Store);

// Hands the address to the desktop's browser. Without a browser (or with a bad address) it
// tells Log and nothing else: the page is a courtesy, not worth an error box.
void OpenHomePage(const QString& Url, const std::function<void(const QString&)>& Log);

// The home page when one is set, else the bundled updating page in the help window of Parent.
void OpenHomePageOrHelp(const QString& HomePage, QWidget* Parent,
                        const std::function<void(const QString&)>& Log);

} // namespace quillon
