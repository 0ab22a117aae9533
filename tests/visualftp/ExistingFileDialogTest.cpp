// The question when a transfer's target exists, answered through its controls as a user does:
// what it offers for what is known of both sides, the new name for Rename, the scope boxes,
// Enter and Escape.

#include "visualftp/ExistingFileDialog.h"
#include "widgets/Screenshots.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace quillon;

namespace {

// A side that exists. The rows below pass a Size of -1 for an unknown size and an empty Time for
// an unknown one; Resolution stays 1 unless a test wants a coarser clock.
TFileState side(std::int64_t Size, std::optional<std::int64_t> Time, int Resolution = 1) {
    TFileState state;
    state.Exists = true;
    state.Size = Size;
    state.ModifiedUtc = Time;
    state.TimeResolution = Resolution;
    return state;
}

// For a download the Source is the server's file and the Target the local one, so an empty time in
// Source means the server's time is unknown. Binary false gives the ASCII case.
TExistingTarget download(TFileState Source, TFileState Target, bool Binary = true) {
    TExistingTarget target;
    target.Name = "report.pdf";
    target.Direction = TTransferDirection::Download;
    target.Source = Source;
    target.Target = Target;
    target.Binary = Binary;
    return target;
}

// A radio button reacts on its indicator and caption, not across the dialog's whole width.
void pick(QAbstractButton* Button) {
    QTest::mouseClick(Button, Qt::LeftButton, {}, QPoint(8, Button->height() / 2));
}

// Runs the dialog modally, as the program does, with Act doing what the user does in it.
template <typename Act> TExistingAnswer answer(TExistingFileDialog& Dialog, Act&& Do) {
    // Queued before exec(), which blocks, so the call runs inside the dialog's own event loop. Do
    // has to close the dialog, or exec() never returns. The captures by reference hold because
    // this function is still waiting in exec() then.
    QTimer::singleShot(0, &Dialog, [&] {
        // EXPECT, not ASSERT: an ASSERT would return from the lambda before Do, and nobody would
        // be left to close the dialog.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&Dialog));
        Do(Dialog);
    });
    Dialog.exec();
    return Dialog.Answer();
}

TEST(ExistingFileDialog, OffersWhatCanDecideForThisFile) {
    struct Row {
        const char* Name;
        TExistingTarget Target;
        std::set<TExistingAction> Disabled;
    };
    const std::int64_t t = 1'700'000'000;
    // Disabled lists what must be off; whatever is missing from it must be on. SizeOrNewer shows
    // why both sides matter: without the server's time, 100 against 40 bytes is decided by size
    // and it stays on, while 100 against 100 would need the time and it goes off.
    const Row rows[] = {
        {"both sides known, the target smaller", download(side(100, t), side(40, t - 60)), {}},
        {"the target as large: nothing to resume",
         download(side(100, t), side(100, t)),
         {TExistingAction::Resume}},
        {"ASCII: no resume", download(side(100, t), side(40, t), false), {TExistingAction::Resume}},
        {"the server's time unknown, sizes equal",
         download(side(100, std::nullopt), side(100, t)),
         {TExistingAction::Newer, TExistingAction::SizeOrNewer, TExistingAction::Resume}},
        {"the server's time unknown, sizes differ: the size decides",
         download(side(100, std::nullopt), side(40, t)),
         {TExistingAction::Newer}},
        {"sizes unknown",
         download(side(-1, t), side(-1, t)),
         {TExistingAction::Size, TExistingAction::SizeOrNewer, TExistingAction::Resume}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        TExistingFileDialog dialog(row.Target, "x");
        for (TExistingAction action : ExistingActions()) {
            // Ask is among ExistingActions() but has no button, so its Choice is null and must not
            // reach the isEnabled() call below.
            if (action == TExistingAction::Ask) {
                EXPECT_EQ(dialog.Choice(action), nullptr) << "Ask is no answer";
                continue;
            }
            ASSERT_NE(dialog.Choice(action), nullptr);
            // Compares both ways: an action enabled though listed fails just as one disabled
            // though not listed.
            EXPECT_EQ(dialog.Choice(action)->isEnabled(), row.Disabled.count(action) == 0)
                << ExistingActionName(action);
        }
    }
}

TEST(ExistingFileDialog, ShowsBothSidesAndTakesTheSafeChoiceOnEnter) {
    const std::int64_t t = 1'700'000'000;
    {
        // The times lie 3600 apart and the target's resolution is 60, so the coarse clock leaves
        // no doubt about which file is newer.
        TExistingFileDialog dialog(download(side(123456, t), side(40, t - 3600, 60)), "x");
        EXPECT_TRUE(TExistingFileDialog::DescribeSide(side(123456, t)).contains("123,456 bytes"));
        EXPECT_TRUE(TExistingFileDialog::DescribeSide(side(-1, std::nullopt))
                        .contains("size unknown, time unknown"));
        // Nothing is picked before the key, so the answer is the choice the dialog had
        // preselected.
        const TExistingAnswer a =
            answer(dialog, [](QDialog& D) { QTest::keyClick(&D, Qt::Key_Return); });
        EXPECT_EQ(a.Action, TExistingAction::Newer) << "keeps the newer file";
        EXPECT_EQ(a.Scope, TExistingAnswer::TScope::File);
    }
    {
        // With the times unknown, Enter loses nothing.
        TExistingFileDialog dialog(download(side(100, std::nullopt), side(100, t)), "x");
        // Newer is disabled without the server's time, so the preselected choice has to be another
        // one.
        const TExistingAnswer a =
            answer(dialog, [](QDialog& D) { QTest::keyClick(&D, Qt::Key_Return); });
        EXPECT_EQ(a.Action, TExistingAction::Skip);
    }
}

TEST(ExistingFileDialog, EachChoiceAndScopeComesBackAndCancelSkips) {
    const std::int64_t t = 1'700'000'000;
    // Both sides known and the target smaller: this leaves each action enabled, which the clicks
    // below need, since a disabled button ignores them.
    const TExistingTarget target = download(side(100, t), side(40, t - 60));
    struct Row {
        const char* Name;
        TExistingAction Click;
        const char* Scope; // the box to tick, or nullptr
        TExistingAnswer::TScope Expected;
    };
    const Row rows[] = {
        {"overwrite, this file", TExistingAction::Overwrite, nullptr,
         TExistingAnswer::TScope::File},
        {"resume, rest of the queue", TExistingAction::Resume, "RestOfQueue",
         TExistingAnswer::TScope::Queue},
        {"size, rest of the session", TExistingAction::Size, "RestOfSession",
         TExistingAnswer::TScope::Session},
        {"skip", TExistingAction::Skip, nullptr, TExistingAnswer::TScope::File},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        TExistingFileDialog dialog(target, "x");
        const TExistingAnswer a = answer(dialog, [&](TExistingFileDialog& D) {
            pick(D.Choice(row.Click));
            // The box is found by its object name, so the strings in the rows must match the names
            // the dialog gives its boxes.
            if (row.Scope) pick(D.findChild<QCheckBox*>(row.Scope));
            D.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        });
        EXPECT_EQ(a.Action, row.Click);
        EXPECT_EQ(a.Scope, row.Expected);
    }
    TExistingFileDialog dialog(target, "x");
    const TExistingAnswer cancelled = answer(dialog, [](TExistingFileDialog& D) {
        // Overwrite is picked first so that Skip can only come from Escape: the pick must not
        // survive a cancel.
        pick(D.Choice(TExistingAction::Overwrite));
        QTest::keyClick(&D, Qt::Key_Escape);
    });
    EXPECT_EQ(cancelled.Action, TExistingAction::Skip);
    EXPECT_EQ(cancelled.Scope, TExistingAnswer::TScope::File);
}

TEST(ExistingFileDialog, TheScopeBoxesExcludeEachOther) {
    TExistingFileDialog dialog(download(side(1, 1), side(1, 1)), "x");
    // Shown without exec(): no answer is read here, and the clicks can be made straight from the
    // test.
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    pick(dialog.RestOfQueueBox());
    EXPECT_TRUE(dialog.RestOfQueueBox()->isChecked());
    // Ticking the second box must clear the first without a click on it.
    pick(dialog.RestOfSessionBox());
    EXPECT_FALSE(dialog.RestOfQueueBox()->isChecked());
    EXPECT_TRUE(dialog.RestOfSessionBox()->isChecked());
}

TEST(ExistingFileDialog, RenameOffersTheProposedNameAndRefusesAPath) {
    TExistingFileDialog dialog(download(side(1, 1), side(1, 1)), "report (2).pdf");
    // The button belongs to the dialog, which outlives the modal run, so the lambda may use this
    // pointer.
    QPushButton* ok = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    EXPECT_FALSE(dialog.NewNameEdit()->isEnabled()) << "only for Rename";
    EXPECT_EQ(dialog.NewNameEdit()->text(), "report (2).pdf");
    const TExistingAnswer a = answer(dialog, [&](TExistingFileDialog& D) {
        pick(D.Choice(TExistingAction::Rename));
        EXPECT_TRUE(D.NewNameEdit()->isEnabled());
        // The typed text replaces the proposed name only because all of it is selected first;
        // otherwise it would be mixed into "report (2).pdf".
        D.NewNameEdit()->selectAll();
        QTest::keyClicks(D.NewNameEdit(), "../x");
        EXPECT_FALSE(ok->isEnabled()) << "a name, not a path";
        D.NewNameEdit()->selectAll();
        QTest::keyClicks(D.NewNameEdit(), "report-old.pdf");
        // OK has to come back once the name is valid. If it stayed disabled, the click() below
        // would do nothing and exec() would go on waiting.
        EXPECT_TRUE(ok->isEnabled());
        ok->click();
    });
    EXPECT_EQ(a.Action, TExistingAction::Rename);
    EXPECT_EQ(a.NewName, "report-old.pdf");
}

TEST(ExistingFileDialog, Screenshot) {
    // Skipped in ordinary runs; the picture is made only when screenshots are asked for.
    if (!test::ScreenshotsWanted()) GTEST_SKIP() << test::kPicturesOnly;
    const std::int64_t t = 1'700'000'000;
    // Sizes of 5 and 1 times 1,048,576 bytes and times 86400 seconds, one day, apart, so the two
    // sides differ visibly in the picture.
    TExistingFileDialog dialog(download(side(5'242'880, t), side(1'048'576, t - 86400)),
                               "report (1).pdf");
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    test::SaveScreenshot(dialog, "existing-file-dialog.png");
}

} // namespace
