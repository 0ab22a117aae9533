/*
 * Checks, with GoogleTest, the update reminder and its stored date, the notice and about windows,
 * the built-in help, the command that adds a site, the demo scripts and the desktop entry. Tests
 * that touch stored settings hold a TempUserDirs, so each starts from its own empty folders. Child
 * programs go through runProgram, which passes on this process's environment, so they read and
 * write the same store that the test then inspects. The demo tests need a fixed order: prepare the
 * folder, start the server, learn its port, and then connect or add the site.
 */
#include "platform/TempUserDirs.h"

#include "app/ConfigureSiteForm.h"
#include "app/FmLumbra2.h"
#include "app/HelpWindow.h"
#include "app/UpdateReminder.h"
#include "app/mess.h"
#include "app/reabout.h"
#include "config/SiteStore.h"
#include "ftp/IdFTP.h"
#include "platform/ProtectedData.h"
#include "platform/RegistryIniFile.h"
#include "platform/Stream.h"
#include "platform/UserPaths.h"
#include "visualftp/FtpListView.h"
#include "visualftp/VisualFTP.h"
#include "widgets/Screenshots.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fstream>
#include <netinet/in.h>
#include <optional>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillon;
namespace fs = std::filesystem;

namespace {

// A file that does not exist gives an empty string, not an error, so an absent file and an empty
// one look the same to callers. Binary mode keeps the bytes as they are, which the
// before-and-after comparisons of whole stores depend on.
std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void saveScreenshot(QWidget& widget, const char* name) {
    test::SaveScreenshot(widget, QString::fromLatin1(name));
}

// ---------------------------------------------------------------------------------------------
// The reminder's rule and its stored date.

struct TReminderCase {
    // Goes into the trace of a failing row, so it should tell the rows apart.
    const char* name;
    QDate stored;
    QDate today;
    bool due;
};

// The rows show that year, month and day are compared separately and not as one distance in days.
// From 2026-12-30 to 2027-01-01 is two days, yet it is due because the year rose. From 2027-03-10
// to 2026-05-01 both the year and the day fall, yet it is due because the month rose from 3 to 5.
// With no higher year or month, the day must be more than three ahead: 1 to 4 May is not due, 1 to
// 5 May is.
const TReminderCase kReminderCases[] = {
    {"nothing stored yet reads as 2000-01-01", {2000, 1, 1}, {2026, 3, 31}, true},
    {"three days later is not due", {2026, 3, 28}, {2026, 3, 31}, false},
    {"the next month is due", {2026, 3, 28}, {2026, 4, 1}, true},
    {"the same day is not due", {2026, 5, 10}, {2026, 5, 10}, false},
    {"exactly three days is not due", {2026, 5, 1}, {2026, 5, 4}, false},
    {"four days is due", {2026, 5, 1}, {2026, 5, 5}, true},
    {"the last day of the year is not due", {2026, 12, 30}, {2026, 12, 31}, false},
    {"a new year is due", {2026, 12, 30}, {2027, 1, 1}, true},
    {"a later stored year with a greater month today is due", {2027, 3, 10}, {2026, 5, 1}, true},
    {"a later stored year with a smaller month and near day is not due",
     {2027, 5, 10},
     {2026, 3, 12},
     false},
    {"a clock set back within the year is not due", {2026, 5, 28}, {2026, 4, 2}, false},
};

// ReminderDue gets six plain integers, so the rule is tested here without a store or the clock.
TEST(UpdateReminderTest, ReminderDueFollowsItsThreeIndependentTests) {
    for (const auto& c : kReminderCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReminderDue(c.stored.year(), c.stored.month(), c.stored.day(), c.today.year(),
                              c.today.month(), c.today.day()),
                  c.due);
    }
}

// GoogleTest builds a new fixture for each test, so a date stored by one test is not seen by the
// next.
class ReminderStoreTest : public ::testing::Test {
  protected:
    fs::path file() const { return dirs.root / "store.conf"; }
    // Opens the file with a store object of its own, so the answer comes from what was written and
    // not from the object under test. The presence of Year alone decides between a date and
    // nullopt. If Month or Day were missing they would read as 0, giving an invalid QDate that
    // equals no real date.
    std::optional<QDate> storedDate() const {
        TRegistryIniFile store(file());
        if (!store.ValueExists("GENERAL", "Year")) return std::nullopt;
        return QDate(store.ReadInteger("GENERAL", "Year", 0),
                     store.ReadInteger("GENERAL", "Month", 0),
                     store.ReadInteger("GENERAL", "Day", 0));
    }
    // Writes the three parts as integers, the type a fresh reminder is expected to store as well.
    void store(QDate date) {
        TRegistryIniFile store(file());
        store.WriteInteger("GENERAL", "Year", date.year());
        store.WriteInteger("GENERAL", "Month", date.month());
        store.WriteInteger("GENERAL", "Day", date.day());
    }

    TempUserDirs dirs;
};

// Checks both halves of the contract: a due reminder returns true and replaces the stored date
// with today, and one that is not due returns false and leaves the file byte for byte as it was.
TEST_F(ReminderStoreTest, DecideReminderStoresTodayExactlyWhenDue) {
    const struct {
        const char* name;
        std::optional<QDate> stored;
        QDate today;
        bool due;
    } cases[] = {
        {"nothing stored", std::nullopt, {2026, 3, 31}, true},
        {"three days ago", QDate(2026, 3, 28), {2026, 3, 31}, false},
        {"last month", QDate(2026, 3, 28), {2026, 4, 1}, true},
        {"yesterday, last year", QDate(2026, 12, 31), {2027, 1, 1}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one path, so the file is removed first; otherwise the date left by the
        // previous row would count as stored in this one.
        fs::remove(file());
        if (c.stored) store(*c.stored);
        const std::string before = readFile(file());
        // Opened after the date has been written, so that it finds the date of this row.
        TRegistryIniFile settings(file());
        EXPECT_EQ(DecideReminder(settings, c.today), c.due);
        if (c.due) {
            EXPECT_EQ(storedDate(), c.today);
            EXPECT_EQ(TRegistryIniFile(file()).GetDataType("GENERAL", "Year"),
                      TRegDataType::rdInteger);
        } else {
            EXPECT_EQ(readFile(file()), before) << "a reminder that is not due writes nothing";
        }
    }
}

// One store object is used throughout, as in a program that keeps running. 15 June is stored by
// the first call, the 18th is three days on and not due, and the 19th is four days on and due. If
// the call on the 18th had stored its date, the 19th would be one day later and the fourth
// expectation would fail.
TEST_F(ReminderStoreTest, TheStoredDateMovesOnSoTheSameDayIsNotDueTwice) {
    TRegistryIniFile settings(file());
    EXPECT_TRUE(DecideReminder(settings, {2026, 6, 15}));
    EXPECT_FALSE(DecideReminder(settings, {2026, 6, 15}));
    EXPECT_FALSE(DecideReminder(settings, {2026, 6, 18}));
    EXPECT_TRUE(DecideReminder(settings, {2026, 6, 19}));
    EXPECT_EQ(storedDate(), QDate(2026, 6, 19));
}

TEST_F(ReminderStoreTest, AStoreThatCannotBeWrittenRaisesAndStaysAsItIs) {
    // The section header has no closing bracket, which makes the store unreadable. The temporary
    // stream closes at the end of the statement, so the text is on disk before it is read back
    // below.
    std::ofstream(file()) << "[GENERAL\n";
    const std::string before = readFile(file());
    TRegistryIniFile settings(file());
    // The failure must reach the caller as an exception, and the damaged text must survive it, so
    // that a reminder never replaces a file it could not parse.
    EXPECT_THROW(DecideReminder(settings, {2026, 6, 15}), ERegistryException);
    EXPECT_EQ(readFile(file()), before);
}

// A store may hold the date as strings. The reminder has to read them as numbers and write the new
// date back in the same type: March becomes "4" as text, not the integer 4.
TEST_F(ReminderStoreTest, AStoredDateWrittenAsTextIsReadAndKeptAsText) {
    {
        TRegistryIniFile settings(file());
        settings.WriteString("GENERAL", "Year", "2026");
        settings.WriteString("GENERAL", "Month", "3");
        settings.WriteString("GENERAL", "Day", "28");
    }
    TRegistryIniFile settings(file());
    // Two days after 28 March in the same month is not due. 2 April is due because the month rose,
    // although the day number fell from 28 to 2.
    EXPECT_FALSE(DecideReminder(settings, {2026, 3, 30}));
    EXPECT_TRUE(DecideReminder(settings, {2026, 4, 2}));
    TRegistryIniFile reread(file());
    EXPECT_EQ(reread.ReadString("GENERAL", "Month", ""), "4");
    EXPECT_EQ(reread.GetDataType("GENERAL", "Day"), TRegDataType::rdString);
}

// A missing, blank or wrongly typed HomePage all count as no home page. QString treats null and
// empty as equal in a comparison, so this test does not tell the two apart.
TEST_F(ReminderStoreTest, TheHomePageIsASettingAndNoneByDefault) {
    const struct {
        const char* name;
        // Prepares the row on the very store object that HomePage then reads.
        std::function<void(TRegistryIniFile&)> set;
        QString expected;
    } cases[] = {
        {"not set", [](TRegistryIniFile&) {}, QString()},
        {"set",
         [](TRegistryIniFile& s) { s.WriteString("GENERAL", "HomePage", "https://x.example/"); },
         "https://x.example/"},
        {"blank", [](TRegistryIniFile& s) { s.WriteString("GENERAL", "HomePage", "  "); },
         QString()},
        {"not a string", [](TRegistryIniFile& s) { s.WriteInteger("GENERAL", "HomePage", 7); },
         QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(file());
        TRegistryIniFile settings(file());
        c.set(settings);
        EXPECT_EQ(HomePage(settings), c.expected);
    }
}

// Bad addresses are reported through the callback, one line for each attempt, and nothing is
// thrown. The inputs cover an empty text, blanks, text with spaces and a host with an unclosed
// bracket.
TEST(UpdateReminderTest, AnAddressThatCannotBeOpenedIsOnlyLogged) {
    for (const char* address : {"", "   ", "no address at all", "http://[broken"}) {
        SCOPED_TRACE(address);
        QStringList lines;
        OpenHomePage(QString::fromLatin1(address), [&](const QString& l) { lines << l; });
        // Stops the test here if there is no line, since the next statement indexes the list.
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines[0].startsWith("The home page address")) << lines[0].toStdString();
    }
}

// ---------------------------------------------------------------------------------------------
// The notice before the home page opens.

TEST(MessTest, TheNoticeClosesItselfWithOk) {
    TMess mess;
    EXPECT_EQ(mess.windowTitle(), "Update");
    EXPECT_EQ(mess.Label1->text(), "The program will check the new version availability.");
    // The sizes are compared through QFontInfo, which gives the font really used in pixels, even
    // where the font was set in points.
    EXPECT_GT(QFontInfo(mess.Label1->font()).pixelSize(), QFontInfo(mess.font()).pixelSize());
    EXPECT_EQ(mess.Button1->text(), "OK");
    EXPECT_TRUE(mess.Button1->isDefault());
    // Without a close button in the title bar, the ways out are those listed in the next test.
    EXPECT_FALSE(mess.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(mess.size(), QSize(357, 93));
    EXPECT_EQ(mess.Timer1->interval(), 1500);
    EXPECT_FALSE(mess.Timer1->isActive()) << "the time runs from the showing";

    bool shownWhileRunning = false;
    // Queued before exec, because exec does not return until the notice has closed. The zero delay
    // lets the callback run as soon as the dialog's own event loop starts, when the window is
    // shown and its timer should be running.
    QTimer::singleShot(0, &mess, [&] {
        shownWhileRunning = mess.isVisible() && mess.Timer1->isActive();
        saveScreenshot(mess, "update-notice.png");
    });
    // Nothing clicks or types here, so exec can return only because Timer1 ran out after its 1500
    // ms. If the timer did not close the dialog, the test would hang at this line.
    EXPECT_EQ(mess.exec(), QDialog::Accepted);
    EXPECT_TRUE(shownWhileRunning);
    EXPECT_FALSE(mess.isVisible());
}

// Esc is the row that matters most: QDialog normally answers it with Rejected, but this notice has
// a single answer and must give Accepted. The timer row does nothing and lets the notice close by
// itself.
TEST(MessTest, EveryWayOfClosingTheNoticeEarlyAnswersOk) {
    const struct {
        const char* name;
        std::function<void(TMess&)> close;
    } ways[] = {
        {"the OK button", [](TMess& m) { QTest::mouseClick(m.Button1, Qt::LeftButton); }},
        {"Enter", [](TMess& m) { QTest::keyClick(&m, Qt::Key_Return); }},
        {"Esc", [](TMess& m) { QTest::keyClick(&m, Qt::Key_Escape); }},
        {"its own timer", [](TMess&) {}},
    };
    for (const auto& w : ways) {
        SCOPED_TRACE(w.name);
        TMess mess;
        mess.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&mess));
        w.close(mess);
        // The limit of 5000 ms leaves room for the timer row, which needs 1500 ms; the other rows
        // end almost at once.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !mess.isVisible(); }, 5000));
        // A dialog that was merely hidden would still have the initial result, Rejected, so this
        // shows that it was really accepted.
        EXPECT_EQ(mess.result(), QDialog::Accepted);
    }
}

// ---------------------------------------------------------------------------------------------
// The about box and its memory figures.

TEST(MemoryStatusTest, ReadMemoryStatusTakesTotalAndLoadFromMeminfo) {
    // The load is the used share of the total, rounded up. With 1000000 kB in total and 370000
    // available, 630000 are used, which is 63 percent exactly. With 16314516 and 6036360, 10278156
    // are used, about 63.00007 percent, and that becomes 64. Without MemAvailable the sum of free
    // memory, buffers and cache takes its place: 500000 + 100000 + 400000 of 2000000 gives 50.
    const struct {
        const char* name;
        const char* text;
        // nullopt marks a text from which no load can be worked out: no usable positive total, or
        // neither available nor free memory. More available than the total is still accepted and
        // counts as a load of 0. In the rows with 9000000000000000000, multiplying by 100 or
        // adding two such counts would pass the range of a signed 64-bit integer, so the result
        // has to be reached without doing either directly.
        std::optional<TMemoryStatus> expected;
    } cases[] = {
        {"a load of 63 percent",
         "MemTotal:        1000000 kB\nMemFree:  10 kB\nMemAvailable:  370000 kB\n",
         TMemoryStatus{1000000, 63}},
        {"the load rounds up",
         "MemTotal:       16314516 kB\nMemFree:         1190200 kB\nMemAvailable:    6036360 kB\n",
         TMemoryStatus{16314516, 64}},
        {"fields in another order, tabs, other lines",
         "Buffers:\t1 kB\nMemAvailable:\t500 kB\nnonsense\n: 5 kB\nMemTotal:\t2000 kB\n",
         TMemoryStatus{2000, 75}},
        {"a kernel without MemAvailable adds free memory and caches",
         "MemTotal: 2000000 kB\nMemFree: 500000 kB\nBuffers: 100000 kB\nCached: 400000 kB\n",
         TMemoryStatus{2000000, 50}},
        {"only free memory", "MemTotal: 1000 kB\nMemFree: 250 kB\n", TMemoryStatus{1000, 75}},
        {"nothing available", "MemTotal: 1000 kB\nMemAvailable: 0 kB\n", TMemoryStatus{1000, 100}},
        {"more available than there is", "MemTotal: 1000 kB\nMemAvailable: 4000 kB\n",
         TMemoryStatus{1000, 0}},
        {"counts too large to multiply safely",
         "MemTotal: 9000000000000000000 kB\nMemAvailable: 4500000000000000000 kB\n",
         TMemoryStatus{9000000000000000000, 50}},
        {"free memory and caches too large to add safely",
         "MemTotal: 9000000000000000000 kB\nMemFree: 9000000000000000000 kB\n"
         "Buffers: 9000000000000000000 kB\n",
         TMemoryStatus{9000000000000000000, 0}},
        {"the first of a repeated field counts",
         "MemTotal: 1000 kB\nMemTotal: 5 kB\nMemAvailable: 500 kB\n", TMemoryStatus{1000, 50}},
        {"no total", "MemFree: 10 kB\nMemAvailable: 5 kB\n", std::nullopt},
        {"a zero total", "MemTotal: 0 kB\nMemAvailable: 0 kB\n", std::nullopt},
        {"an unreadable total", "MemTotal: lots kB\nMemAvailable: 5 kB\n", std::nullopt},
        {"a negative total", "MemTotal: -5 kB\nMemAvailable: 5 kB\n", std::nullopt},
        {"no available or free memory", "MemTotal: 1000 kB\nBuffers: 5 kB\n", std::nullopt},
        {"an empty text", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto status = ReadMemoryStatus(c.text);
        // Fails before the values are read if only one side has a result, because both optionals
        // are dereferenced below.
        ASSERT_EQ(status.has_value(), c.expected.has_value());
        if (!status) continue;
        EXPECT_EQ(status->TotalKB, c.expected->TotalKB);
        EXPECT_EQ(status->LoadPercent, c.expected->LoadPercent);
    }
}

// The real figures differ from one machine to the next, so only their presence and their range can
// be checked.
TEST(MemoryStatusTest, ThisMachinesMemoryIsRead) {
    const auto status = SystemMemoryStatus();
    ASSERT_TRUE(status.has_value());
    EXPECT_GT(status->TotalKB, 0);
    EXPECT_GE(status->LoadPercent, 0);
    EXPECT_LE(status->LoadPercent, 100);
}

TEST(MemoryStatusTest, FiguresAreGroupedAndThePercentStandsApart) {
    // The locale is passed in, so the rows do not depend on the machine. QLocale::c() leaves out
    // group separators by default, and the rows with commas therefore need FormatKB to group the
    // digits all the same. 8589934592 is two to the power of 33, which a 32-bit count could not
    // hold.
    const struct {
        const char* name;
        QLocale locale;
        std::int64_t kb;
        const char* expected;
    } cases[] = {
        {"C groups with commas too", QLocale::c(), 16314516, "16,314,516 KB"},
        {"under a thousand", QLocale::c(), 512, "512 KB"},
        {"German groups with dots", QLocale(QLocale::German, QLocale::Germany), 1048576,
         "1.048.576 KB"},
        {"beyond 32 bits", QLocale::c(), 8589934592, "8,589,934,592 KB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FormatKB(c.kb, c.locale), c.expected);
    }
    EXPECT_EQ(FormatLoad(63), "63 %");
    EXPECT_EQ(FormatLoad(0), "0 %");
    EXPECT_EQ(FormatLoad(100), "100 %");
}

// The default locale belongs to the whole process and shapes the memory figures in the box. It is
// fixed to C while these tests run, so that "16,314,516 KB" is expected everywhere, and is set to
// the system's locale afterwards so that later tests are not affected.
class AboutBoxTest : public ::testing::Test {
  protected:
    void SetUp() override { QLocale::setDefault(QLocale::c()); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
};

TEST_F(AboutBoxTest, ShowsTheProgramItsVersionItsHomePageAndTheMemoryFigures) {
    // The memory figures are handed to the constructor, so the box can be checked against fixed
    // numbers instead of the machine's own.
    TAboutBox box("https://quillon.example/", TMemoryStatus{16314516, 63});
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    EXPECT_EQ(box.windowTitle(), "About program");
    EXPECT_EQ(box.size(), QSize(357, 243));
    EXPECT_EQ(box.Label1->text(), "Quillon");
    EXPECT_EQ(box.Label5->text(), "Version : 3.2.0");
    EXPECT_EQ(box.Label6->text(), "https://quillon.example/");
    EXPECT_EQ(box.Label6->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(box.Label6->palette().color(box.Label6->foregroundRole()), QColor(Qt::blue));
    EXPECT_EQ(box.Label3->text(), "Physical Memory Available to the system:");
    EXPECT_EQ(box.PhysMem->text(), "16,314,516 KB");
    EXPECT_EQ(box.Label4->text(), "Memory in Use:");
    EXPECT_EQ(box.FreeRes->text(), "63 %");
    EXPECT_EQ(box.OKButton->text(), "OK");
    EXPECT_TRUE(box.OKButton->isDefault());

    const QImage icon = box.ProgramIcon->pixmap().toImage();
    ASSERT_FALSE(icon.isNull()) << "the icon needs Qt's SVG plugins";
    // On a scaled display the pixmap holds more pixels than its logical size: at a ratio of 2 it
    // is 128 by 128. Dividing by the ratio gives 64 by 64 in either case.
    EXPECT_EQ(icon.size() / icon.devicePixelRatio(), QSize(64, 64));
    // An icon of the right size could still be blank, so the middle pixel must not be fully
    // transparent.
    EXPECT_GT(qAlpha(icon.pixel(icon.width() / 2, icon.height() / 2)), 0);
    saveScreenshot(box, "about.png");
}

TEST_F(AboutBoxTest, ClickingTheAddressOpensItAndOkClosesWithCancel) {
    TAboutBox box("https://quillon.example/", TMemoryStatus{1000, 50});
    QStringList opened;
    // Takes the place of opening the page, so the click is recorded and no browser starts.
    box.OpenPage = [&](const QString& url) { opened << url; };
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    QTest::mouseClick(box.Label6, Qt::LeftButton);
    EXPECT_EQ(opened, QStringList{"https://quillon.example/"});
    QTest::mouseClick(box.Label5, Qt::LeftButton);
    EXPECT_EQ(opened.size(), 1) << "only the address is a link";

    QTest::mouseClick(box.OKButton, Qt::LeftButton);
    EXPECT_FALSE(box.isVisible());
    // Closing with OK counts as a cancel here, so code that shows the box must not read the result
    // as an agreement.
    EXPECT_EQ(box.result(), QDialog::Rejected);
}

TEST_F(AboutBoxTest, WithoutAHomePageTheLinkOpensTheBundledUpdatingPageNotTheWeb) {
    // The box is a child of main and both live on the stack. Declared later, it is destroyed first
    // and leaves its parent; the other way round, main would try to delete it.
    QWidget main;
    main.resize(200, 100);
    main.show();
    TAboutBox box(QString(), TMemoryStatus{1000, 50}, &main);
    QStringList lines;
    box.Log = [&](const QString& l) { lines << l; };
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    EXPECT_EQ(box.Label6->text(), "How to get a newer Quillon");
    QTest::mouseClick(box.Label6, Qt::LeftButton);
    // The help window is looked for under main and not under the box. It has to belong to the main
    // window to stay open once the box has closed.
    auto* help = main.findChild<THelpWindow*>();
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->Browser->source(), QUrl(QString::fromLatin1(kUpdatingHelpPage)));
    EXPECT_EQ(help->Browser->documentTitle(), "Getting a newer Quillon");
    EXPECT_FALSE(box.isVisible()) << "the modal box would hold the help window back";
    EXPECT_TRUE(lines.isEmpty());
}

TEST_F(AboutBoxTest, ABadHomePageIsLoggedNotShownAsAnError) {
    TAboutBox box("not an address", TMemoryStatus{1000, 50});
    QStringList lines;
    box.Log = [&](const QString& l) { lines << l; };
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    QTest::mouseClick(box.Label6, Qt::LeftButton);
    EXPECT_EQ(lines.size(), 1);
    // The failure must not raise a message box, so no modal window may be open after the click.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// nullopt is also what ReadMemoryStatus gives for a text it cannot use. The captions then stay and
// the figures are left blank, with no zero that could be taken for a measurement. The box is not
// shown, since the constructor already fills the labels.
TEST_F(AboutBoxTest, WithoutMemoryFiguresTheLabelsStayAndTheFiguresAreEmpty) {
    TAboutBox box("https://quillon.example/", std::nullopt);
    EXPECT_EQ(box.Label3->text(), "Physical Memory Available to the system:");
    EXPECT_TRUE(box.PhysMem->text().isEmpty());
    EXPECT_TRUE(box.FreeRes->text().isEmpty());
}

// ---------------------------------------------------------------------------------------------
// The help pages.

QStringList anchors(const QTextDocument& document) {
    QStringList hrefs;
    // Goes through the text fragments in document order. A link with mixed formatting, such as one
    // bold word, is split into several fragments with the same address, so repeats are dropped. An
    // anchor that is just a named target has no address and is skipped.
    for (QTextBlock b = document.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isAnchor()) {
                const QString href = it.fragment().charFormat().anchorHref();
                if (!href.isEmpty() && !hrefs.contains(href)) hrefs << href;
            }
    return hrefs;
}

TEST(HelpTest, TheHelpWindowOpensTheContentsAndEveryLinkLeadsToAPage) {
    THelpWindow help;
    EXPECT_EQ(help.windowTitle(), "Quillon Help");
    const QUrl index(QString::fromLatin1(kHelpContents));
    EXPECT_EQ(help.Browser->source(), index);
    EXPECT_EQ(help.Browser->documentTitle(), "Quillon Help");

    // Every page reachable from the contents, each non-empty and linking back.
    QSet<QString> reached;
    // A breadth-first walk that starts with the contents page alone. Repeats are dropped when a
    // page is taken from the queue and not when it is added, so the links back to the contents do
    // not make the walk endless.
    QList<QUrl> queue{index};
    while (!queue.isEmpty()) {
        const QUrl page = queue.takeFirst();
        // Pages are known by file name without their folder, so two help pages with the same name
        // in different folders would be taken for one.
        if (reached.contains(page.fileName())) continue;
        reached.insert(page.fileName());
        SCOPED_TRACE(page.toString().toStdString());
        ASSERT_EQ(page.scheme(), "qrc");
        // The same resource has two spellings: a URL such as qrc:/help/sites.html for the browser
        // and a path such as :/help/sites.html for QFile.
        ASSERT_TRUE(QFile::exists(":" + page.path()));
        help.ShowPage(page);
        EXPECT_EQ(help.Browser->source(), page);
        EXPECT_FALSE(help.Browser->documentTitle().isEmpty());
        EXPECT_GT(help.Browser->document()->toPlainText().trimmed().size(), 200);
        const QStringList links = anchors(*help.Browser->document());
        if (page != index) {
            EXPECT_TRUE(links.contains("index.html"));
        }
        for (const QString& link : links) {
            // Links are written relative to their page and must be resolved before they can be
            // followed. Links with another scheme, such as web addresses, are not visited. The
            // fragment is removed so that a link to a section leads to the page itself.
            const QUrl target = page.resolved(QUrl(link));
            if (target.scheme() == "qrc") queue << target.adjusted(QUrl::RemoveFragment);
        }
    }
    const QSet<QString> topics{"index.html",    "sites.html",     "connecting.html",
                               "browsing.html", "transfers.html", "ftps.html",
                               "cli.html",      "settings.html",  "updating.html"};
    // The sets must be equal, so the test fails for a topic that nothing links to and also for a
    // new page not yet listed here.
    EXPECT_EQ(reached, topics);
}

TEST(HelpTest, ThePagesImagesAndStyleAreBuiltIn) {
    // Called before the first lookup, because a path beginning with ":/" is found only once its
    // resources are registered.
    LoadBuiltInResources();
    EXPECT_GT(QFileInfo(":/help/help.css").size(), 0);
    const QImage icon(":/icons/quillon.svg");
    ASSERT_FALSE(icon.isNull()) << "the icon needs Qt's SVG plugins";
    EXPECT_EQ(icon.size(), QSize(64, 64));
    EXPECT_FALSE(QuillonIcon().pixmap(32, 32).isNull());
}

TEST(HelpTest, TheHelpTellsWhereTheSettingsAndThePasswordKeyAre) {
    TempUserDirs dirs;
    // This only keeps the name. The resource is looked up when the file is opened, which happens
    // after LoadBuiltInResources.
    QFile page(":/help/settings.html");
    LoadBuiltInResources();
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(page.readAll());
    // Turns an absolute path into the form used in the help: with a home of /h, the path /h/a/b
    // becomes ~/a/b. The paths come from the functions that locate the files, so moving a file
    // without editing the page fails the test.
    const auto underHome = [](const fs::path& p) {
        return QString::fromStdString("~/" + p.lexically_relative(UserHomeDir()).string());
    };
    EXPECT_TRUE(text.contains(underHome(TRegistryIniFile::PathForKey(kSettingsKey))))
        << underHome(TRegistryIniFile::PathForKey(kSettingsKey)).toStdString();
    EXPECT_TRUE(text.contains(underHome(ProtectionKeyPath())))
        << underHome(ProtectionKeyPath()).toStdString();
    EXPECT_TRUE(text.contains("updating.html"));
}

TEST(HelpTest, TheHelpNamesTheEncryptionChoicesAsTheSiteDialogDoes) {
    LoadBuiltInResources();
    for (const char* name : {":/help/ftps.html", ":/help/sites.html"}) {
        SCOPED_TRACE(name);
        QFile page(QString::fromLatin1(name));
        ASSERT_TRUE(page.open(QIODevice::ReadOnly));
        QTextDocument document;
        document.setHtml(QString::fromUtf8(page.readAll()));
        // The HTML source may break a caption across lines. Collapsing each run of white space
        // into one space lets captions of several words match, and the detour through
        // QTextDocument removes tags and decodes entities.
        const QString text = document.toPlainText().simplified();
        for (TSiteEncryption e : {seNone, seExplicitIfAvailable, seRequireExplicit, seImplicit})
            EXPECT_TRUE(text.contains(EncryptionCaption(e))) << EncryptionCaption(e).toStdString();
    }
}

TEST(HelpTest, ShowHelpContentsKeepsOneWindowAndReturnsToTheContents) {
    QWidget main;
    main.resize(200, 100);
    ShowHelpContents(&main);
    // Searches again on every call, so a second window created by a later ShowHelpContents would
    // be counted.
    const auto windows = [&] { return main.findChildren<THelpWindow*>(); };
    ASSERT_EQ(windows().size(), 1);
    THelpWindow* help = windows().front();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(help));
    // Having main as its parent does not make the help a part of main: it must still be a window
    // of its own.
    EXPECT_TRUE(help->isWindow());
    saveScreenshot(*help, "help.png");

    help->ShowPage(QUrl("qrc:/help/sites.html"));
    EXPECT_TRUE(help->btnBack->isEnabled());
    saveScreenshot(*help, "help-sites.png");
    // Asked for again while another page is open, the help must reuse its window and go back to
    // the contents, not stay on the sites page or open a second window.
    ShowHelpContents(&main);
    EXPECT_EQ(windows().size(), 1);
    EXPECT_EQ(help->Browser->source(), QUrl(QString::fromLatin1(kHelpContents)));
    EXPECT_TRUE(help->isVisible());
}

// ---------------------------------------------------------------------------------------------
// quillon --add-site-if-absent, as ./run --demo uses it.

struct TRun {
    // Stays at -1 if the program did not start, ran too long or crashed, so such a run cannot be
    // taken for a success or for one of the program's own exit codes.
    int exitCode = -1;
    QString out, err;
};

// Runs a program with the test's user folders and without any display.
TRun runProgram(const QString& program, const QStringList& args,
                const QList<std::pair<QString, QString>>& extraEnv = {}) {
    // A copy of this process's environment, which is how the folders set up by the test reach the
    // child.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Removed before extraEnv is added, so a password or display setting from the surrounding
    // shell cannot slip in, while a value given by the caller still takes effect. In the opposite
    // order the caller's password would be lost.
    for (const char* name :
         {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QUILLON_SITE_PASSWORD"})
        env.remove(QString::fromLatin1(name));
    for (const auto& [name, value] : extraEnv)
        env.insert(name, value);
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, args);
    TRun run;
    // Gives up after 60 seconds and returns the default TRun with empty texts. A process still
    // running is then killed by the QProcess destructor.
    if (!process.waitForFinished(60000)) return run;
    // After a crash the exit code has no meaning in Qt, so it is replaced by -1.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// The command runs in a process of its own and meets the test only at the store file. Each test
// prepares that file or leaves it absent, runs the command and reads the file back.
class AddSiteTest : public ::testing::Test {
  protected:
    fs::path storeFile() const { return TRegistryIniFile::PathForKey(kSettingsKey); }
    TRun addSite(const QStringList& args, const QString& password) {
        QList<std::pair<QString, QString>> env;
        // A null password leaves the variable unset, which is not the same as setting it to an
        // empty text. The last step of the first test depends on this.
        if (!password.isNull()) env << std::pair{QStringLiteral("QUILLON_SITE_PASSWORD"), password};
        return runProgram(QStringLiteral(QUILLON_APP_BINARY),
                          QStringList{"--add-site-if-absent"} + args, env);
    }
    void loadSites(TFTPSiteList& sites) {
        TRegistryIniFile store(storeFile());
        TApplicationConfig config;
        LoadSettings(store, config, sites);
    }

    TempUserDirs dirs;
};

TEST_F(AddSiteTest, TheSiteIsAddedOnceAndFollowsTheServerWhenItMoves) {
    {
        TRegistryIniFile store(storeFile());
        TApplicationConfig config;
        // Set to false because the check at the end of each step reads it with a default of true,
        // so a setting lost by the command would show.
        config.Binary = false;
        TFTPSiteList sites;
        TFTPSiteInfo& home = sites.NewEntry();
        home.Name = "Home";
        home.Address = "ftp.home.example";
        home.UserName = "me";
        home.Password = "home secret";
        SaveSettings(store, config, sites);
    }
    // The steps are one history on one store, and each starts from what the previous one left. The
    // address moves from port 2121 to 2122, then the password from "pw one" to "pw two", and every
    // change is reported as an update. "LOCAL DEMO" finds the existing site, whose stored name
    // keeps its spelling.
    const struct {
        const char* step;
        QString name, address, password;
        // An empty text means that there was nothing to change, and the store must then also be
        // identical byte for byte.
        const char* out;
        // Set for the first step alone. Whether it is set also decides below which values RootDir
        // and Passive should have.
        std::function<void()> afterwards;
        const char* storedAddress;
        const char* storedPassword;
    } steps[] = {
        {"the first run adds the site", "Local demo", "127.0.0.1:2121", "pw one",
         "Added site \"Local demo\" (127.0.0.1:2121)\n",
         [&] {
             // The user's own changes to the site must survive the later runs.
             TFTPSiteList sites;
             loadSites(sites);
             sites.Items(1).RootDir = "/pub";
             sites.Items(1).Passive = false;
             TRegistryIniFile store(storeFile());
             TApplicationConfig config;
             // The config saved here is a new object and not the stored one, so Binary has to be
             // set again or the later check could find another value.
             config.Binary = false;
             SaveSettings(store, config, sites);
         },
         "127.0.0.1:2121", "pw one"},
        {"the same run again changes nothing",
         "Local demo",
         "127.0.0.1:2121",
         "pw one",
         "",
         {},
         "127.0.0.1:2121",
         "pw one"},
        {"the name is matched ignoring case",
         "LOCAL DEMO",
         "127.0.0.1:2121",
         "pw one",
         "",
         {},
         "127.0.0.1:2121",
         "pw one"},
        {"a server on another port moves the site",
         "Local demo",
         "127.0.0.1:2122",
         "pw one",
         "Updated site \"Local demo\" (127.0.0.1:2122)\n",
         {},
         "127.0.0.1:2122",
         "pw one"},
        {"a new password is taken",
         "Local demo",
         "127.0.0.1:2122",
         "pw two",
         "Updated site \"Local demo\" (127.0.0.1:2122)\n",
         {},
         "127.0.0.1:2122",
         "pw two"},
        {"no password leaves the stored one",
         "Local demo",
         "127.0.0.1:2122",
         QString(),
         "",
         {},
         "127.0.0.1:2122",
         "pw two"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        // Taken before the command runs, since a step without output is compared with it.
        const std::string before = readFile(storeFile());
        const TRun run = addSite({s.name, s.address, "demo"}, s.password);
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(run.out, s.out);
        if (run.out.isEmpty()) {
            EXPECT_EQ(readFile(storeFile()), before) << "nothing is rewritten";
        }

        TFTPSiteList sites;
        loadSites(sites);
        ASSERT_EQ(sites.Count(), 2);
        EXPECT_EQ(sites.Items(0).Name, "Home");
        EXPECT_EQ(sites.Items(0).Password, "home secret");
        const TFTPSiteInfo& demo = sites.Items(1);
        EXPECT_EQ(demo.Name, "Local demo");
        EXPECT_EQ(demo.Address, s.storedAddress);
        EXPECT_EQ(demo.UserName, "demo");
        EXPECT_EQ(demo.Password, s.storedPassword);
        // Before the user's edit, a newly added site is passive and has no root folder. The edit
        // is made after these checks, so the later steps must find "/pub" and active mode, which
        // shows that an update touches just the address and the password.
        if (s.afterwards) {
            EXPECT_TRUE(demo.Passive);
            EXPECT_EQ(demo.RootDir, "");
            s.afterwards();
        } else {
            EXPECT_EQ(demo.RootDir, "/pub");
            EXPECT_FALSE(demo.Passive);
        }
        TRegistryIniFile store(storeFile());
        // Sites are numbered from zero in the store, so Site1 is the demo site added after "Home".
        EXPECT_EQ(store.GetDataType("SITES", "Site1.Password"), TRegDataType::rdBinary)
            << "the password is stored protected";
        EXPECT_FALSE(store.ReadBool("GENERAL", "Binary", true)) << "the settings stay";
        // Searches the whole file and not just the password entry, so a readable copy anywhere
        // else would be found too.
        EXPECT_EQ(readFile(storeFile()).find(s.storedPassword), std::string::npos);
    }
}

// A call with too few or too many arguments ends with code 2 before a store is created. A password
// given as a fourth argument is refused as well; it is passed in the environment.
TEST_F(AddSiteTest, AWrongNumberOfArgumentsIsAUsageError) {
    const struct {
        const char* name;
        QStringList args;
    } cases[] = {
        {"none", {}},
        {"no user", {"Local demo", "127.0.0.1:2121"}},
        {"one too many", {"Local demo", "127.0.0.1:2121", "demo", "secret"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TRun run = addSite(c.args, "pw");
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.err.startsWith("usage: quillon --add-site-if-absent NAME ADDRESS USER"))
            << run.err.toStdString();
        EXPECT_FALSE(fs::exists(storeFile()));
    }
}

TEST_F(AddSiteTest, AStoreThatCannotBeReadIsLeftAlone) {
    // Opening an output stream does not create missing folders, so they are made first.
    fs::create_directories(storeFile().parent_path());
    std::ofstream(storeFile()) << "this is [not a store\n";
    const std::string before = readFile(storeFile());
    const TRun run = addSite({"Local demo", "127.0.0.1:2121", "demo"}, "pw");
    // Code 1 stands for a failure while running and 2 for wrong usage, so a script can tell them
    // apart.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.startsWith("quillon: ")) << run.err.toStdString();
    EXPECT_EQ(readFile(storeFile()), before);
}

// ./run --demo on a store whose count of sites was lost: the user's site stays, the script's is
// added after it, and the command says which file was incomplete and where its copy is.
TEST_F(AddSiteTest, AStoreWithoutItsCountKeepsItsSitesAndSaysWhereTheCopyIs) {
    fs::create_directories(storeFile().parent_path());
    // Site0 has its name and address, but no entry says how many sites there are. The command has
    // to find the site from its numbered entries.
    const std::string text = "[SITES]\n\"Site0.Name\"=\"Home\"\n\"Site0.Address\"=\"h\"\n";
    std::ofstream(storeFile(), std::ios::binary) << text;
    const TRun run = addSite({"Local demo", "127.0.0.1:2121", "demo"}, "pw");
    // Recovering the sites counts as success: the warning goes to the error stream, while the exit
    // code and the normal output are those of an ordinary addition.
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, "Added site \"Local demo\" (127.0.0.1:2121)\n");
    const QString file = QString::fromStdString(storeFile().string());
    EXPECT_TRUE(run.err.contains("quillon: Settings file " + file + " is incomplete: "))
        << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("the file as it was is kept in " + file + ".bak\n"))
        << run.err.toStdString();
    // The copy must be the original text to the byte, as the store itself has been rewritten by
    // now.
    EXPECT_EQ(readFile(storeFile().string() + ".bak"), text);
    TFTPSiteList sites;
    loadSites(sites);
    ASSERT_EQ(sites.Count(), 2);
    EXPECT_EQ(sites.Items(0).Name, "Home");
    EXPECT_EQ(sites.Items(1).Name, "Local demo");
}

// ---------------------------------------------------------------------------------------------
// The demo's folder and server (scripts/demo).

const QString kDemoScripts = QStringLiteral(QUILLON_SOURCE_DIR "/scripts/demo/");

// The scripts get no target folder as an argument; they find it through the environment of the
// test, and demoDir must give the same place. The first test compares the two.
class DemoTest : public ::testing::Test {
  protected:
    fs::path demoDir() const { return UserDataDir() / "quillon-demo"; }
    TRun prepare() { return runProgram(kDemoScripts + "prepare.sh", {}); }
    fs::path log() const { return dirs.root / "server.log"; }
    // Starts server.py over the prepared folder; the port it serves on, or 0.
    int startServer(QProcess& server, int preferredPort, qint64 watchedPid = 0) {
        // The server answers by writing its port to this file. A leftover file would be read as
        // the answer at once, so the path must be new for each server; each test has its own root
        // and starts one server.
        const fs::path portFile = dirs.root / "port";
        QStringList args{kDemoScripts + "server.py",
                         "--root",
                         QString::fromStdString((demoDir() / "files").string()),
                         "--password-file",
                         QString::fromStdString((demoDir() / "password").string()),
                         "--port",
                         QString::number(preferredPort),
                         "--port-file",
                         QString::fromStdString(portFile.string())};
        // By default the test process itself: a test that dies leaves no server behind.
        args << "--watch"
             << QString::number(watchedPid ? watchedPid : QCoreApplication::applicationPid());
        // Both output streams go into one log file, which the tests print when the server does not
        // come up.
        server.setProcessChannelMode(QProcess::MergedChannels);
        server.setStandardOutputFile(QString::fromStdString(log().string()));
        server.start("/usr/bin/python3", args);
        // Polls for the port file for up to 20 seconds. Callers must check for a port above 0
        // before they connect.
        if (!server.waitForStarted() ||
            !QTest::qWaitFor([&] { return fs::exists(portFile); }, 20000))
            return 0;
        return std::stoi(readFile(portFile));
    }

    TempUserDirs dirs;
};

TEST_F(DemoTest, PrepareMakesTheSampleFolderAndOnePrivatePassword) {
    const TRun first = prepare();
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    EXPECT_EQ(first.out.trimmed().toStdString(), demoDir().string());

    const fs::path files = demoDir() / "files";
    for (const char* name : {"Welcome.txt", "Read me first.txt", "docs/notes.txt",
                             "docs/manual/chapter 1.txt", "reports/2025/summary.csv"}) {
        SCOPED_TRACE(name);
        EXPECT_GT(fs::file_size(files / name), 0u);
    }
    EXPECT_TRUE(fs::is_directory(files / "uploads"));
    // Shifting by 20 multiplies by 1048576, so the two sizes are 5242880 and 20971520 bytes.
    EXPECT_EQ(fs::file_size(files / "big/random-5MiB.bin"), 5u << 20);
    EXPECT_EQ(fs::file_size(files / "big/random-20MiB.bin"), 20u << 20);
    const QImage picture(QString::fromStdString((files / "pictures/gradient.png").string()));
    EXPECT_EQ(picture.size(), QSize(48, 48));

    const fs::path passwordFile = demoDir() / "password";
    const std::string password = readFile(passwordFile);
    EXPECT_GE(password.size(), 16u);
    struct stat st {};
    ASSERT_EQ(stat(passwordFile.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions. The password may be read and
    // written by its owner alone, and the folder around it is closed to others too.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(demoDir().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A second run keeps the password and what the user changed, and brings back what is gone.
    const auto bigTime = fs::last_write_time(files / "big/random-5MiB.bin");
    // One file is changed and another removed, so the second run has to tell them apart: the first
    // must be kept and the second restored.
    std::ofstream(files / "Welcome.txt") << "changed";
    fs::remove(files / "docs/notes.txt");
    const TRun second = prepare();
    ASSERT_EQ(second.exitCode, 0) << second.err.toStdString();
    EXPECT_EQ(readFile(passwordFile), password);
    EXPECT_EQ(readFile(files / "Welcome.txt"), "changed");
    EXPECT_TRUE(fs::exists(files / "docs/notes.txt"));
    // An unchanged time shows that the big file was left alone; its size would be the same even if
    // it had been made again.
    EXPECT_EQ(fs::last_write_time(files / "big/random-5MiB.bin"), bigTime);
}

// A port some other program holds.
class TakenPort {
  public:
    // Binds to port 0, which lets the system choose a free port, and then asks which one it was.
    // The socket stays open and listening as long as the object lives, so nothing else can take
    // the port meanwhile. The constructor aborts on failure, because without a taken port the test
    // would prove nothing.
    TakenPort() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(fd, 1) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            std::abort();
        // The port comes back in network byte order and must be converted before it is used as a
        // number.
        port = ntohs(address.sin_port);
    }
    ~TakenPort() { close(fd); }
    // A copy would close the same descriptor a second time.
    TakenPort(const TakenPort&) = delete;
    TakenPort& operator=(const TakenPort&) = delete;

    // Member initializers run before the constructor body, so the socket already exists, or is
    // negative on failure, when the constructor uses it.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int port = 0;
};

TEST_F(DemoTest, TheServerTakesAFreePortAndServesTheFolderToTheDemoUser) {
    ASSERT_EQ(prepare().exitCode, 0);
    // Must outlive the server's start, since the server is asked for this port and has to find it
    // in use.
    const TakenPort taken;
    QProcess server;
    const int port = startServer(server, taken.port);
    ASSERT_GT(port, 0) << readFile(log());
    EXPECT_NE(port, taken.port) << "a taken port is given up for a free one";

    // Returns a client that is set up but not yet connected, so that each caller can check the
    // outcome of Connect itself.
    const auto client = [&](const std::string& password) {
        auto ftp = std::make_unique<TIdFTP>();
        ftp->Settings.Host = "127.0.0.1";
        ftp->Settings.Port = port;
        ftp->Settings.Username = "demo";
        ftp->Settings.Password = password;
        ftp->Settings.SetPassive(true);
        ftp->Settings.ReadTimeout = 20000;
        return ftp;
    };
    {
        auto ftp = client(readFile(demoDir() / "password"));
        ASSERT_NO_THROW(ftp->Connect()) << readFile(log());
        ftp->ListFolder();
        QStringList names;
        for (const auto& item : ftp->ListingItems())
            names << QString::fromStdString(item->EntryName());
        names.sort();
        // The sort goes by character code, which puts capital letters before small ones, so
        // "Welcome.txt" comes ahead of "big".
        EXPECT_EQ(names, (QStringList{"Read me first.txt", "Welcome.txt", "big", "docs", "pictures",
                                      "reports", "uploads"}));
        TMemoryStream big;
        ftp->Retrieve("big/random-5MiB.bin", big);
        // Compared inside EXPECT_TRUE, so a mismatch does not print two texts of 5 MiB each.
        EXPECT_TRUE(big.DataString() == readFile(demoDir() / "files/big/random-5MiB.bin"));
    }
    EXPECT_ANY_THROW(client("wrong")->Connect());
    server.kill();
    server.waitForFinished();
}

TEST_F(DemoTest, TheDemoSiteConnectsFromTheMainWindow) {
    ASSERT_EQ(prepare().exitCode, 0);
    QProcess server;
    const int port = startServer(server, 0);
    ASSERT_GT(port, 0) << readFile(log());
    // The password goes into the environment and not among the arguments. The address uses the
    // port that the server reported, as it was started without a preferred one.
    const TRun added = runProgram(QStringLiteral(QUILLON_APP_BINARY),
                                  {"--add-site-if-absent", "Local demo",
                                   QStringLiteral("127.0.0.1:%1").arg(port), "demo", "--plain-ftp"},
                                  {{QStringLiteral("QUILLON_SITE_PASSWORD"),
                                    QString::fromStdString(readFile(demoDir() / "password"))}});
    ASSERT_EQ(added.exitCode, 0) << added.err.toStdString();

    // Created after the command has stored the site, so the site can appear in the address box. It
    // is the only site in this store and is expected at index 0.
    TLumbraForm2 window;
    // Turns an error message into a test failure with its text, so no dialog has to be answered.
    window.ShowError = [](const QString& m) { ADD_FAILURE() << m.toStdString(); };
    window.show();
    ASSERT_EQ(window.cbFTPAddress->findText("Local demo"), 0);
    window.cbFTPAddress->setCurrentIndex(0);
    // A selection made from code is not a user action in Qt, so the change handler is called
    // explicitly.
    window.cbFTPAddressChange();
    window.SpeedButton3->click();
    // Checked right after the click without waiting, so the click must not return before the
    // connection is made.
    ASSERT_TRUE(window.Connected());
    QStringList names;
    for (int i = 0; i < window.QvVisualFTP1->ListView()->Count(); ++i)
        names << QString::fromStdString(window.QvVisualFTP1->ListView()->Caption(i));
    EXPECT_TRUE(names.contains("Welcome.txt")) << names.join(", ").toStdString();
    EXPECT_TRUE(names.contains("docs"));
    saveScreenshot(window, "demo-connected.png");
    window.SpeedButton3->click();
    server.kill();
    server.waitForFinished();
}

// Gives the server another process to watch than the test itself, so that this process can end
// while the test goes on.
TEST_F(DemoTest, TheServerEndsWhenTheProcessItWatchesIsGone) {
    ASSERT_EQ(prepare().exitCode, 0);
    QProcess watched;
    watched.start("sleep", {"600"});
    ASSERT_TRUE(watched.waitForStarted());
    QProcess server;
    ASSERT_GT(startServer(server, 0, watched.processId()), 0) << readFile(log());

    // No client comes: the server must notice by itself.
    watched.kill();
    // This also collects the killed process. Until then its number would still exist in the
    // process table, and the server could take it for alive.
    ASSERT_TRUE(watched.waitForFinished());
    // Does not stop the test when it fails, so the clean-up below still ends a server that kept
    // running.
    EXPECT_TRUE(server.waitForFinished(20000)) << "the server outlived the process it watched";
    if (server.state() != QProcess::NotRunning) {
        server.kill();
        server.waitForFinished();
    }
}

// ---------------------------------------------------------------------------------------------
// Desktop integration.

TEST(DesktopEntryTest, TheDesktopEntryIsValidAndStartsQuillonWithItsIcon) {
    const QString entry = QStringLiteral(QUILLON_SOURCE_DIR "/data/quillon.desktop");
    const TRun validate = runProgram("desktop-file-validate", {entry});
    EXPECT_EQ(validate.exitCode, 0) << validate.err.toStdString();
    // The validator can print warnings and still exit with 0, so its output must be empty as well.
    EXPECT_EQ(validate.out + validate.err, "");

    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    for (const char* line : {"[Desktop Entry]", "Type=Application", "Name=Quillon", "Exec=quillon",
                             "Icon=quillon", "Categories=Network;FileTransfer;"}) {
        SCOPED_TRACE(line);
        // Compares whole lines, so a longer line that merely contains the text does not count.
        EXPECT_TRUE(lines.contains(QString::fromLatin1(line)));
    }
    // Read from the source folder, unlike the icon built into the program that an earlier test
    // loads.
    const QImage icon(QStringLiteral(QUILLON_SOURCE_DIR "/data/quillon.svg"));
    EXPECT_FALSE(icon.isNull());
}

} // namespace
