/*
 * Drives the site, settings, plain FTP and certificate dialogs with simulated clicks and keys, and
 * checks what they show and what they leave behind. Tests of a whole exchange hand EditSite or
 * EditApplicationConfig a callback that gets the dialog already filled, works its controls and
 * returns a result code; the function then applies that code to the list or the settings and tells
 * whether they changed. The test writes them out and reads them back itself, so later checks see
 * what survived the store. The fixture's sites and settings are shared by all steps of one test,
 * which is why the table-driven tests reset them in every round.
 */
#include "platform/TempUserDirs.h"

#include "app/ConfigureApplicationForm.h"
#include "app/ConfigureSiteForm.h"
#include "app/PlainFtpDialog.h"
#include "app/TrustDialog.h"
#include "config/SiteStore.h"
#include "platform/Exceptions.h"
#include "platform/RegistryIniFile.h"
#include "session/FtpExistingTarget.h"
#include "widgets/Screenshots.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace quillon;

namespace {

// A site as "Name@Address", enough to tell sites and their order apart.
std::string describe(const TFTPSiteInfo& site) {
    // A site whose address was left blank reads as "New@", so the expected lists can also show
    // that a field stayed empty.
    return site.Name + "@" + site.Address;
}

// Keeps the list's order, so comparing two results also catches a site that was moved or added in
// the wrong place.
std::vector<std::string> describe(const TFTPSiteList& sites) {
    std::vector<std::string> result;
    for (int i = 0; i < sites.Count(); ++i)
        result.push_back(describe(sites.Items(i)));
    return result;
}

// Clicks a check box or radio button on its box: only the box and its caption take clicks, and a
// laid-out button can be much wider than that.
void tick(QAbstractButton* button) {
    // Four pixels in from the left edge, at half the height, lands on the box in a left-to-right
    // layout. A check box toggles with each click, so the result depends on its state before the
    // call.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(4, button->height() / 2));
}

// Gives UTF-8, the form in which the tests compare the names held by the site list.
std::string text(const QLineEdit* edit) {
    return edit->text().toStdString();
}

// GoogleTest builds a new fixture object for each test, so no test sees the settings or the sites
// of another through these members.
class SiteDialogsTest : public ::testing::Test {
  protected:
    // Writes the sites to the store and reads them back, as the main window does after a change.
    void saveAndReload() {
        TRegistryIniFile ini(TRegistryIniFile::PathForKey(kSettingsKey));
        // The settings and the sites go through the store together. A test that changes just one
        // of them still rewrites both.
        SaveSettings(ini, config, sites);
        // Loads into the same objects that were just saved. The checks for exactly one site after
        // a reload hold only if loading replaces the entries in the list instead of appending to
        // them.
        LoadSettings(ini, config, sites);
    }
    // Appends to the list without clearing it, so a caller that wants exactly these sites calls
    // sites.Clear() first. An empty vector is useful too: the store is then rewritten from the
    // list as it stands.
    void addSites(const std::vector<std::string>& nameAtAddress) {
        for (const std::string& s : nameAtAddress) {
            TFTPSiteInfo& site = sites.NewEntry();
            site.Name = s.substr(0, s.find('@'));
            site.Address = s.substr(s.find('@') + 1);
            site.UserName = "user";
            site.Password = "secret";
        }
        // One save after the loop is enough, and it comes after the last use of the reference from
        // NewEntry(), as reloading rebuilds the list.
        saveAndReload();
    }
    static void saveScreenshot(QWidget& dialog, const char* name) {
        // Callers need no check of their own: in a run without pictures this returns before the
        // dialog is shown.
        if (!test::ScreenshotsWanted()) return;
        dialog.show();
        // A failed ASSERT returns from this helper only, which is why it must return void. The
        // calling test is marked as failed but continues.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        test::SaveScreenshot(dialog, QString::fromLatin1(name));
    }

    // Declared first, so it is constructed before the settings and the list and destroyed after
    // them.
    TempUserDirs dirs;
    TApplicationConfig config;
    TFTPSiteList sites;
};

} // namespace

TEST_F(SiteDialogsTest, TheSiteDialogListsItsFieldsInOrder) {
    TfrmConfigureSite dialog;
    EXPECT_EQ(dialog.windowTitle(), "Configure Site");
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowContextHelpButtonHint);
    // This hint combines the minimize and the maximize bit, so the check passes only if both are
    // off.
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMinMaxButtonsHint);

    const std::vector<std::pair<QLabel*, QString>> labels{
        {dialog.Label1, "Server Name:"}, {dialog.Label2, "FTP Address:"},
        {dialog.Label3, "User Name:"},   {dialog.Label4, "Password:"},
        {dialog.Label5, "Root Folder:"}, {dialog.Label6, "Encryption:"}};
    for (const auto& [label, caption] : labels)
        EXPECT_EQ(label->text(), caption);
    EXPECT_EQ(dialog.cbMaskPassword->text(), "Mask");
    EXPECT_TRUE(dialog.cbMaskPassword->isChecked());
    EXPECT_EQ(dialog.PassiveCheckBox->text(), "Passive mode");
    EXPECT_TRUE(dialog.PassiveCheckBox->isChecked());
    EXPECT_EQ(dialog.btnOk->text(), "Add");
    EXPECT_EQ(dialog.btnReplace->text(), "Replace");
    EXPECT_EQ(dialog.btnDelete->text(), "Delete");
    EXPECT_EQ(dialog.btnCancel->text(), "Cancel");

    QStringList choices;
    for (int i = 0; i < dialog.cbEncryption->count(); ++i)
        choices << dialog.cbEncryption->itemText(i);
    EXPECT_EQ(choices, QStringList({"None", "Explicit TLS if available", "Require explicit TLS",
                                    "Implicit TLS"}));
    // Compares a position in the box with an enumerator, so the order of the captions above has to
    // match the order of the TSiteEncryption values.
    EXPECT_EQ(dialog.cbEncryption->currentIndex(), seNone);

    // Tab goes through the controls in the order they are shown, top to bottom.
    const std::vector<QWidget*> order{
        dialog.edDisplayName,  dialog.edAddress,    dialog.edUserName,   dialog.edPassword,
        dialog.cbMaskPassword, dialog.edRootFolder, dialog.cbEncryption, dialog.PassiveCheckBox,
        dialog.btnOk,          dialog.btnReplace,   dialog.btnDelete,    dialog.btnCancel};
    std::vector<QWidget*> chain;
    // The focus chain is a ring that leads back to the dialog, which ends the loop. It also holds
    // widgets outside the list, such as labels, so only the listed controls are collected before
    // the orders are compared.
    for (QWidget* w = dialog.nextInFocusChain(); w != &dialog; w = w->nextInFocusChain())
        if (std::find(order.begin(), order.end(), w) != order.end()) chain.push_back(w);
    EXPECT_EQ(chain, order);
    // The positions checked below are settled by the layout when the dialog is shown. Before that
    // the geometries would not be the final ones.
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // The mask box is left out because it sits beside the password field, not below it; the last
    // check covers it. One button stands for the button row.
    const std::vector<QWidget*> rows{
        dialog.edDisplayName, dialog.edAddress,    dialog.edUserName,      dialog.edPassword,
        dialog.edRootFolder,  dialog.cbEncryption, dialog.PassiveCheckBox, dialog.btnOk};
    // QRect::bottom() is top + height - 1. A row from 10 with height 20 ends at 29, so a next row
    // at 30 passes and one at 29 overlaps and fails. The geometries are relative to the parent
    // widget, so the comparison needs controls that share one.
    for (std::size_t i = 1; i < rows.size(); ++i)
        EXPECT_LT(rows[i - 1]->geometry().bottom(), rows[i]->geometry().top())
            << rows[i]->objectName().toStdString();
    EXPECT_GT(dialog.cbMaskPassword->x(), dialog.edPassword->geometry().right());
}

TEST_F(SiteDialogsTest, TheSiteManagerAppliesEachAnswerToTheList) {
    const std::vector<std::string> abc{"A@a.example", "B@b.example", "C@c.example"};
    // Selecting everything first makes the typed name replace the prefilled one. Without it, "A2"
    // would be added to the "A" already there.
    const auto typeName = [](const char* name) {
        return [name](TfrmConfigureSite& d) {
            d.edDisplayName->selectAll();
            QTest::keyClicks(d.edDisplayName, name);
        };
    };
    const auto then = [](std::function<void(TfrmConfigureSite&)> first,
                         std::function<void(TfrmConfigureSite&)> second) {
        // Copies both steps into the returned function, because the parameters are gone by the
        // time the dialog is opened and the steps run.
        return [=](TfrmConfigureSite& d) {
            first(d);
            second(d);
        };
    };
    // Takes a pointer to member because the table is built before any dialog exists. The button is
    // looked up in the dialog that the callback receives.
    const auto click = [](QPushButton* TfrmConfigureSite::*button) {
        return [button](TfrmConfigureSite& d) { QTest::mouseClick(d.*button, Qt::LeftButton); };
    };
    // The key goes to the name field, as it would while a user types. The line edit lets Enter and
    // Escape pass on to the dialog, which picks the button or closes.
    const auto key = [](Qt::Key k) {
        return [k](TfrmConfigureSite& d) { QTest::keyClick(d.edDisplayName, k); };
    };
    const auto closeWindow = [](TfrmConfigureSite& d) { d.close(); };
    // Leaves the dialog open, so result() still has its initial 0, which stands for none of the
    // buttons.
    const auto nothing = [](TfrmConfigureSite&) {};

    // An itemIndex of -1 means that no site was chosen. Expected selections follow the answer:
    // adding to three sites gives index 3, replacing keeps the index, and deleting or cancelling
    // gives -1. Enter adds when nothing is chosen and replaces when a site is.
    const struct {
        const char* name;
        std::vector<std::string> before;
        int itemIndex;
        std::function<void(TfrmConfigureSite&)> answer;
        bool changed;
        int selected;
        std::vector<std::string> after;
    } cases[] = {
        // clang-format off
        {"empty list, Cancel", {}, -1,
         then(typeName("New"), click(&TfrmConfigureSite::btnCancel)), false, -1, {}},
        {"empty list, closing the window", {}, -1,
         then(typeName("New"), closeWindow), false, -1, {}},
        {"empty list, Add", {}, -1,
         then(typeName("New"), click(&TfrmConfigureSite::btnOk)), true, 0, {"New@"}},
        {"nothing chosen, Enter adds", {"A@a.example"}, -1,
         then(typeName("New"), key(Qt::Key_Return)), true, 1, {"A@a.example", "New@"}},
        {"Add with a site chosen adds a prefilled copy", abc, 0,
         then(typeName("A2"), click(&TfrmConfigureSite::btnOk)), true, 3,
         {"A@a.example", "B@b.example", "C@c.example", "A2@a.example"}},
        {"Replace keeps the position", abc, 1,
         then(typeName("B2"), click(&TfrmConfigureSite::btnReplace)), true, 1,
         {"A@a.example", "B2@b.example", "C@c.example"}},
        {"a site chosen, Enter replaces", abc, 2,
         then(typeName("C2"), key(Qt::Key_Return)), true, 2,
         {"A@a.example", "B@b.example", "C2@c.example"}},
        {"Delete", abc, 1,
         click(&TfrmConfigureSite::btnDelete), true, -1, {"A@a.example", "C@c.example"}},
        {"Delete the only site", {"A@a.example"}, 0,
         click(&TfrmConfigureSite::btnDelete), true, -1, {}},
        {"a site chosen, Escape", abc, 1,
         then(typeName("B2"), key(Qt::Key_Escape)), false, -1, abc},
        {"an answer of no button", {"A@a.example"}, -1,
         nothing, false, 42, {"A@a.example"}},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sites.Clear();
        // Called for an empty list as well, since it also overwrites the sites that the previous
        // round left in the store.
        addSites(c.before);
        // 42 is not an index used by any case. If it is still there afterwards, EditSite did not
        // touch the variable, which the last case expects; a cancelled dialog sets -1 instead.
        int selected = 42;
        const bool changed =
            EditSite(c.itemIndex, sites, selected, nullptr, [&](TfrmConfigureSite& d) {
                const bool chosen = c.itemIndex != -1;
                // Only the chosen branch of the conditional is evaluated, so Items() is not called
                // with -1. The list still holds its old entries here, as the answer has not been
                // applied yet.
                EXPECT_EQ(text(d.edDisplayName), chosen ? sites.Items(c.itemIndex).Name : "");
                EXPECT_EQ(d.btnReplace->isEnabled(), chosen);
                EXPECT_EQ(d.btnDelete->isEnabled(), chosen);
                EXPECT_TRUE(d.btnOk->isEnabled());
                d.show();
                c.answer(d);
                // This code decides what EditSite does next, so it is read after the click or key
                // has set it.
                return d.result();
            });
        EXPECT_EQ(changed, c.changed);
        EXPECT_EQ(selected, c.selected);
        // Saves only on a reported change. After a cancel the comparison below looks at the list
        // in memory, which must equal the starting one.
        if (changed) saveAndReload();
        EXPECT_EQ(describe(sites), c.after);
    }
}

TEST_F(SiteDialogsTest, EveryFieldAndEncryptionChoiceTravelsThroughTheDialogAndTheStore) {
    const struct {
        TSiteEncryption encryption;
        const char* caption;
    } cases[] = {
        {seNone, "None"},
        {seExplicitIfAvailable, "Explicit TLS if available"},
        {seRequireExplicit, "Require explicit TLS"},
        {seImplicit, "Implicit TLS"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        EXPECT_EQ(EncryptionCaption(c.encryption), c.caption);
        sites.Clear();
        // Empties the store too, so that the single site found later must come from this round.
        saveAndReload();
        int selected = -1;
        ASSERT_TRUE(EditSite(-1, sites, selected, nullptr, [&](TfrmConfigureSite& d) {
            d.edDisplayName->setText("Name ä");
            d.edAddress->setText("ftp.example.com");
            d.edUserName->setText("anna");
            d.edPassword->setText("pa ss");
            d.edRootFolder->setText("/pub");
            d.PassiveCheckBox->setChecked(false);
            // Selects by caption, while the check after the reload compares the enumerator.
            // Together they tie each caption to its value.
            d.cbEncryption->setCurrentText(c.caption);
            // The returned code alone counts as the answer, so the dialog need be neither shown
            // nor clicked.
            return int(mrOk);
        }));
        // The name with a letter outside ASCII and the password with a space inside must come back
        // from the store unaltered.
        saveAndReload();
        // Fatal on failure, because Items(0) below needs an entry.
        ASSERT_EQ(sites.Count(), 1);
        const TFTPSiteInfo& site = sites.Items(0);
        EXPECT_EQ(site.Name, "Name ä");
        EXPECT_EQ(site.Address, "ftp.example.com");
        EXPECT_EQ(site.UserName, "anna");
        EXPECT_EQ(site.Password, "pa ss");
        EXPECT_EQ(site.RootDir, "/pub");
        EXPECT_FALSE(site.Passive);
        EXPECT_EQ(site.Encryption, c.encryption);

        // Opening the stored site again checks the way from the list into the controls. Cancelling
        // must report no change.
        EXPECT_FALSE(EditSite(0, sites, selected, nullptr, [&](TfrmConfigureSite& d) {
            EXPECT_EQ(text(d.edDisplayName), "Name ä");
            EXPECT_EQ(text(d.edAddress), "ftp.example.com");
            EXPECT_EQ(text(d.edUserName), "anna");
            EXPECT_EQ(text(d.edPassword), "pa ss");
            EXPECT_EQ(text(d.edRootFolder), "/pub");
            EXPECT_FALSE(d.PassiveCheckBox->isChecked());
            EXPECT_EQ(d.cbEncryption->currentText(), c.caption);
            return int(mrCancel);
        }));
    }
}

TEST_F(SiteDialogsTest, MaskShowsThePasswordAsStarsOrInClear) {
    TfrmConfigureSite dialog;
    dialog.edPassword->setText("secret");
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // The steps share one dialog and each click toggles the mask, so their order matters: masked,
    // clear, masked again.
    const struct {
        const char* step;
        bool clickMask;
        QString shown;
    } steps[] = {
        {"on opening", false, "******"},
        {"unchecked", true, "secret"},
        {"checked again", true, "******"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        if (s.clickMask) tick(dialog.cbMaskPassword);
        // displayText() is what the field paints and text() is what it holds. The six letters of
        // "secret" give six stars, while the held text must stay the same in every step.
        EXPECT_EQ(dialog.edPassword->displayText(), s.shown);
        EXPECT_EQ(dialog.edPassword->text(), "secret");
    }
}

TEST_F(SiteDialogsTest, TheSettingsDialogOpensOnTheProxyPageWithTheSettings) {
    // The values are port, host, use of the proxy and binary transfer, in that order. The false at
    // the end is why the ASCII button is expected to be checked.
    config = {21, "old.proxy", true, false};
    ASSERT_FALSE(EditApplicationConfig(config, nullptr, [](TfrmConfigureApplication& d) {
        EXPECT_EQ(d.windowTitle(), "Settings");
        EXPECT_EQ(d.pcMain->count(), 2);
        EXPECT_EQ(d.pcMain->tabText(0), "Proxy Settings");
        EXPECT_EQ(d.pcMain->tabText(1), "Transfer Type");
        EXPECT_EQ(d.pcMain->currentWidget(), d.TabSheet1);
        EXPECT_EQ(d.CheckBox1->text(), "Use Proxy");
        EXPECT_EQ(d.Label1->text(), "Host");
        EXPECT_EQ(d.Label2->text(), "Port");
        EXPECT_EQ(d.RadioButton1->text(), "ASCII");
        EXPECT_EQ(d.RadioButton2->text(), "Binary");
        EXPECT_EQ(d.btnOk->text(), "Ok");
        EXPECT_EQ(d.btnCancel->text(), "Cancel");
        EXPECT_TRUE(d.btnOk->isDefault());

        EXPECT_TRUE(d.CheckBox1->isChecked());
        EXPECT_EQ(text(d.Edit1), "old.proxy");
        EXPECT_EQ(text(d.Edit2), "21");
        EXPECT_TRUE(d.RadioButton1->isChecked());
        EXPECT_FALSE(d.RadioButton2->isChecked());
        return int(mrCancel);
    }));

    // Built without any settings, this one shows the dialog's own starting values: port 0, binary
    // transfer and no proxy.
    TfrmConfigureApplication fresh;
    EXPECT_EQ(text(fresh.Edit2), "0");
    EXPECT_TRUE(fresh.RadioButton2->isChecked());
    EXPECT_FALSE(fresh.CheckBox1->isChecked());
    EXPECT_GE(fresh.width(), 355);
    EXPECT_GE(fresh.height(), 242);
    // Equal minimum and maximum sizes leave the user no room to resize the dialog.
    EXPECT_EQ(fresh.minimumSize(), fresh.maximumSize()) << "a dialog of fixed size";
}

TEST_F(SiteDialogsTest, TheSettingsDialogStoresAValidPortAndRefusesOthers) {
    // Proxy off and binary on are the opposite of what the answer sets, so each accepted case has
    // to change all four values.
    const TApplicationConfig initial{21, "old.proxy", false, true};
    const struct {
        const char* name;
        const char* port;
        bool pressOk;
        bool changed;
        const char* error;
    } cases[] = {
        {"8080", "8080", true, true, nullptr},
        {"the lowest port", "0", true, true, nullptr},
        {"the highest port", "65535", true, true, nullptr},
        {"letters", "80a", true, false, "'80a' is not a valid integer value"},
        {"empty", "", true, false, "'' is not a valid integer value"},
        {"too high", "65536", true, false, "'65536' is not a valid port number (0 to 65535)"},
        {"negative", "-1", true, false, "'-1' is not a valid port number (0 to 65535)"},
        {"Cancel", "8080", false, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Resets the settings in every round. The answer toggles the proxy box, so starting from
        // the previous round's true would switch it off.
        config = initial;
        saveAndReload();
        const auto answer = [&](TfrmConfigureApplication& d) {
            d.show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&d));
            d.Edit1->setText("proxy.example");
            tick(d.CheckBox1);
            d.Edit2->setText(c.port);
            // The transfer type buttons are on the second page, which must be in front before a
            // click can reach them.
            d.pcMain->setCurrentWidget(d.TabSheet2);
            tick(d.RadioButton1);
            QTest::mouseClick(c.pressOk ? d.btnOk : d.btnCancel, Qt::LeftButton);
            return d.result();
        };
        // A refused port leaves EditApplicationConfig as an exception, so the line after the call
        // runs only when nothing was thrown and then requires that no error was expected. An
        // unexpected exception fails in the handler, where the expected text is null.
        try {
            EXPECT_EQ(EditApplicationConfig(config, nullptr, answer), c.changed);
            EXPECT_EQ(c.error, nullptr) << "no error raised";
        } catch (const EConvertError& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
        if (c.changed) saveAndReload();
        // std::stoi runs only for accepted ports; for the empty one it would throw. For a refused
        // port all four values must be the initial ones, so the new host in Edit1 must not be
        // stored either.
        const TApplicationConfig expected =
            c.changed ? TApplicationConfig{std::stoi(c.port), "proxy.example", true, false}
                      : initial;
        EXPECT_EQ(config.Port, expected.Port);
        EXPECT_EQ(config.Host, expected.Host);
        EXPECT_EQ(config.Proxy, expected.Proxy);
        EXPECT_EQ(config.Binary, expected.Binary);
    }
}

TEST_F(SiteDialogsTest, Screenshots) {
    if (!test::ScreenshotsWanted()) GTEST_SKIP() << test::kPicturesOnly;
    TfrmConfigureSite site;
    TFTPSiteInfo info;
    info.Name = "Example mirror";
    info.Address = "ftp.example.com";
    info.UserName = "anonymous";
    info.Password = "guest@example.com";
    info.RootDir = "/pub/releases";
    info.Passive = true;
    info.Encryption = seExplicitIfAvailable;
    site.FillFrom(info);
    // Set separately from the fields, so that the picture shows the dialog as it is with a site
    // chosen.
    site.SetSiteSelected(true);
    saveScreenshot(site, "site-manager.png");

    TfrmConfigureApplication settings;
    settings.Edit1->setText("proxy.example.com");
    settings.Edit2->setText("8080");
    settings.CheckBox1->setChecked(true);
    saveScreenshot(settings, "settings.png");
}

TEST_F(SiteDialogsTest, ThePlainFtpQuestionDefaultsToCancelAndTellsTheAlwaysChoiceApart) {
    // Enter gives the same answer as Cancel, so going on without encryption takes a deliberate
    // click on Continue. The box counts only together with Continue: ticked and then cancelled,
    // the answer is still paCancel.
    const struct {
        const char* name;
        std::function<void(TPlainFtpDialog&)> press;
        TPlainFtpDialog::TAnswer answer;
    } cases[] = {
        {"Cancel", [](TPlainFtpDialog& d) { QTest::mouseClick(d.CancelButton(), Qt::LeftButton); },
         TPlainFtpDialog::paCancel},
        {"Escape", [](TPlainFtpDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); },
         TPlainFtpDialog::paCancel},
        {"Enter", [](TPlainFtpDialog& d) { QTest::keyClick(&d, Qt::Key_Return); },
         TPlainFtpDialog::paCancel},
        {"Continue",
         [](TPlainFtpDialog& d) { QTest::mouseClick(d.ContinueButton(), Qt::LeftButton); },
         TPlainFtpDialog::paContinue},
        {"Always, then Continue",
         [](TPlainFtpDialog& d) {
             QTest::mouseClick(d.AlwaysBox(), Qt::LeftButton);
             QTest::mouseClick(d.ContinueButton(), Qt::LeftButton);
         },
         TPlainFtpDialog::paAlwaysForThisSite},
        {"Always, then Cancel",
         [](TPlainFtpDialog& d) {
             QTest::mouseClick(d.AlwaysBox(), Qt::LeftButton);
             QTest::mouseClick(d.CancelButton(), Qt::LeftButton);
         },
         TPlainFtpDialog::paCancel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new dialog for each case, so neither a ticked box nor an earlier answer carries over.
        TPlainFtpDialog dialog(QStringLiteral("ftp.example.org:21"));
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        // The label is found by its object name. Only a part of its text is compared, which leaves
        // room for other words around it.
        EXPECT_TRUE(dialog.findChild<QLabel*>("Message")->text().contains(
            "This server does not offer encryption; the password and files would cross the "
            "network in clear"));
        EXPECT_EQ(dialog.AlwaysBox()->text(), "Always allow plain FTP for this site");
        c.press(dialog);
        // Each of these presses must close the dialog as well as set the answer.
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.Answer(), c.answer);
    }
    TPlainFtpDialog shown(QStringLiteral("ftp.example.org:21"));
    saveScreenshot(shown, "plain-ftp.png");
}

namespace {

// Picks an item of a combo box as a user does: focus it, then the keys to the item.
void choose(QComboBox* Box, const QString& Caption) {
    const int target = Box->findText(Caption);
    // An unknown caption gives -1. Without this check the second loop would press Up forever,
    // since the index stops at 0. The failure ends only this helper, and the caller continues with
    // the old choice.
    ASSERT_GE(target, 0) << Caption.toStdString();
    Box->setFocus();
    // At most one of the two loops does anything: from index 0 to 3 the first presses Down three
    // times and the second finds nothing left to do.
    while (Box->currentIndex() < target)
        QTest::keyClick(Box, Qt::Key_Down);
    while (Box->currentIndex() > target)
        QTest::keyClick(Box, Qt::Key_Up);
}

TEST_F(SiteDialogsTest, TheServerTimeZoneTravelsThroughTheSiteDialogAndTheStore) {
    int selected = -1;
    ASSERT_TRUE(EditSite(-1, sites, selected, nullptr, [&](TfrmConfigureSite& d) {
        EXPECT_EQ(d.Label7->text(), "Server time zone offset:");
        EXPECT_EQ(d.cbServerTimeZone->currentText(), "Automatic");
        // Item 0 is the automatic choice, so the fixed offsets start at item 1.
        EXPECT_EQ(d.cbServerTimeZone->itemText(1), "UTC-12:00");
        EXPECT_EQ(d.cbServerTimeZone->itemText(d.cbServerTimeZone->count() - 1), "UTC+14:00");
        QTest::keyClicks(d.edDisplayName, "Mumbai");
        QTest::keyClicks(d.edAddress, "ftp.example.in");
        choose(d.cbServerTimeZone, "UTC+05:30");
        QTest::mouseClick(d.btnOk, Qt::LeftButton);
        return d.result();
    }));
    saveAndReload();
    ASSERT_EQ(sites.Count(), 1);
    // Five hours and thirty minutes are 5 * 60 + 30 = 330 minutes.
    EXPECT_EQ(sites.Items(0).ServerTimeZoneMinutes, 330);

    ASSERT_TRUE(EditSite(0, sites, selected, nullptr, [&](TfrmConfigureSite& d) {
        EXPECT_EQ(d.cbServerTimeZone->currentText(), "UTC+05:30");
        // Going back to automatic checks that a stored offset can be removed again. If saving
        // merely skipped an absent value, the old 330 would return on the reload.
        choose(d.cbServerTimeZone, "Automatic");
        QTest::mouseClick(d.btnReplace, Qt::LeftButton);
        return d.result();
    }));
    saveAndReload();
    EXPECT_EQ(sites.Items(0).ServerTimeZoneMinutes, std::nullopt);
}

TEST_F(SiteDialogsTest, TheSettingsDialogKeepsTimesAndTheActionsForExistingTargets) {
    ASSERT_TRUE(EditApplicationConfig(config, nullptr, [](TfrmConfigureApplication& d) {
        d.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&d));
        // Clicks the second tab as a user would. tabRect() is in the coordinates of the tab bar,
        // so the click goes to the bar and not to the tab widget.
        QTest::mouseClick(d.pcMain->tabBar(), Qt::LeftButton, {},
                          d.pcMain->tabBar()->tabRect(1).center());
        EXPECT_EQ(d.pcMain->currentWidget(), d.TabSheet2);
        EXPECT_EQ(d.cbKeepTimes->text(), "Keep modification times");
        EXPECT_TRUE(d.cbKeepTimes->isChecked());
        QStringList choices;
        for (int i = 0; i < d.cbDownloadExists->count(); ++i)
            choices << d.cbDownloadExists->itemText(i);
        EXPECT_EQ(choices, QStringList({"Ask", "Overwrite", "Overwrite if the source is newer",
                                        "Overwrite if the size differs",
                                        "Overwrite if the size differs or the source is newer",
                                        "Resume", "Rename", "Skip"}));
        EXPECT_EQ(d.cbDownloadExists->currentText(), "Ask");
        EXPECT_EQ(d.cbUploadExists->currentText(), "Ask");
        // The box was just found checked, so this click switches it off, away from its default. A
        // value lost on the way to the store would show up as true again.
        tick(d.cbKeepTimes);
        choose(d.cbDownloadExists, "Overwrite if the source is newer");
        choose(d.cbUploadExists, "Skip");
        QTest::mouseClick(d.btnOk, Qt::LeftButton);
        return d.result();
    }));
    saveAndReload();
    EXPECT_FALSE(config.KeepModificationTimes);
    // The settings hold the action as a plain number, so the enumerator is converted before the
    // comparison.
    EXPECT_EQ(config.DownloadExistsAction, int(TExistingAction::Newer));
    EXPECT_EQ(config.UploadExistsAction, int(TExistingAction::Skip));
    EXPECT_FALSE(EditApplicationConfig(config, nullptr, [](TfrmConfigureApplication& d) {
        EXPECT_FALSE(d.cbKeepTimes->isChecked());
        EXPECT_EQ(d.cbDownloadExists->currentText(), "Overwrite if the source is newer");
        EXPECT_EQ(d.cbUploadExists->currentText(), "Skip");
        return int(mrCancel);
    }));
}

// The site's character set of names, keep-alive, hidden files and speed limits, as set in the
// dialog's controls, reach the store and come back into the dialog.
TEST_F(SiteDialogsTest, CharsetKeepAliveHiddenFilesAndLimitsTravelThroughTheSiteDialog) {
    // The fixture already starts with an empty list; writing it out makes the store match before
    // the site is added.
    sites.Clear();
    saveAndReload();
    int selected = -1;
    ASSERT_TRUE(EditSite(-1, sites, selected, nullptr, [&](TfrmConfigureSite& d) {
        d.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&d));
        d.edDisplayName->setText("Old server");
        d.edAddress->setText("ftp.example.ru");
        EXPECT_EQ(d.cbNameCharset->currentText(), "Auto (UTF-8)");
        EXPECT_TRUE(d.cbKeepAlive->isChecked());
        EXPECT_FALSE(d.cbShowHiddenFiles->isChecked());
        d.cbNameCharset->setCurrentText("Windows-1251");
        // Both boxes are clicked once, which turns keep-alive off and hidden files on. Each ends
        // opposite to its default, so a field that is not carried over is noticed.
        QTest::mouseClick(d.cbKeepAlive, Qt::LeftButton);
        QTest::mouseClick(d.cbShowHiddenFiles, Qt::LeftButton);
        // Selecting the old content makes the digits replace it instead of being inserted into it.
        d.seDownloadLimit->selectAll();
        QTest::keyClicks(d.seDownloadLimit, "500");
        d.seUploadLimit->selectAll();
        QTest::keyClicks(d.seUploadLimit, "64");
        return int(mrOk);
    }));
    saveAndReload();
    ASSERT_EQ(sites.Count(), 1);
    const TFTPSiteInfo& site = sites.Items(0);
    EXPECT_EQ(site.NameCharset, "Windows-1251");
    EXPECT_FALSE(site.KeepAlive);
    EXPECT_TRUE(site.ShowHiddenFiles);
    EXPECT_EQ(site.DownloadLimit, 500);
    EXPECT_EQ(site.UploadLimit, 64);
    // The second opening is cancelled and serves only to read the controls that were filled from
    // the stored site.
    EXPECT_FALSE(EditSite(0, sites, selected, nullptr, [&](TfrmConfigureSite& d) {
        EXPECT_EQ(d.cbNameCharset->currentText(), "Windows-1251");
        EXPECT_FALSE(d.cbKeepAlive->isChecked());
        EXPECT_TRUE(d.cbShowHiddenFiles->isChecked());
        EXPECT_EQ(d.seDownloadLimit->value(), 500);
        EXPECT_EQ(d.seUploadLimit->value(), 64);
        return int(mrCancel);
    }));
}

TEST_F(SiteDialogsTest, TheSettingsDialogStoresSpeedLimitsAndKeepAlive) {
    // Puts every setting back to its default, which has keep-alive on; the click below relies on
    // that to turn it off.
    config = {};
    saveAndReload();
    EXPECT_TRUE(config.KeepAlive);
    EXPECT_TRUE(EditApplicationConfig(config, nullptr, [&](TfrmConfigureApplication& d) {
        d.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&d));
        d.pcMain->setCurrentWidget(d.TabSheet2);
        // The spin box shows words in place of a number here. They are selected as a whole, so the
        // typed digits replace them.
        EXPECT_EQ(d.seDownloadLimit->text(), "No limit");
        d.seDownloadLimit->selectAll();
        QTest::keyClicks(d.seDownloadLimit, "2048");
        d.seUploadLimit->selectAll();
        QTest::keyClicks(d.seUploadLimit, "100");
        // On the box itself: the check box spans the tab, its caption only part of it.
        QTest::mouseClick(d.cbKeepAlive, Qt::LeftButton, {},
                          QPoint(8, d.cbKeepAlive->height() / 2));
        QTest::mouseClick(d.btnOk, Qt::LeftButton);
        return d.result();
    }));
    saveAndReload();
    EXPECT_EQ(config.DownloadLimit, 2048);
    EXPECT_EQ(config.UploadLimit, 100);
    EXPECT_FALSE(config.KeepAlive);
}

} // namespace

// Stands outside the fixture because it builds the dialog directly from certificate data and saves
// nothing.
TEST(TrustDialogTest, ItsFirstSentenceNamesWhetherTheCertificateChangedOrIsOutOfDate) {
    const std::string fingerprint =
        "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:"
        "45:67:89";
    const QString older = QStringLiteral(
        "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:"
        "DD:EE:FF");
    // Problem gets a fixed text unrelated to the list of problems, so the check of that field
    // shows that the text is passed through and not made up from the list.
    const auto certificate = [&](std::vector<TIdCertificateProblem> problems) {
        TIdCertificateInfo c;
        c.Fingerprint = fingerprint;
        c.Problems = std::move(problems);
        c.Problem = "what the handler said";
        return c;
    };
    // Where a certificate is also self-signed, the change or the expiry must be what the
    // introduction names. The expired case passes the same fingerprint in lower case: the dialog
    // must treat it as equal and show no earlier one.
    const struct {
        const char* name;
        TIdCertificateInfo certificate;
        QString trustedBefore;
        const char* intro;
        bool showsTheOldFingerprint;
    } cases[] = {
        {"changed", certificate({cpChanged, cpSelfSigned}), older, "has changed since you trusted",
         true},
        {"expired, trusted before as it is", certificate({cpExpired, cpSelfSigned}),
         QString::fromStdString(fingerprint).toLower(), "has expired", false},
        {"not yet valid", certificate({cpNotYetValid}), QString(), "is not valid yet", false},
        {"self-signed", certificate({cpSelfSigned}), QString(), "could not be verified", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TTrustDialog dialog(c.certificate, QStringLiteral("127.0.0.1:21"), c.trustedBefore);
        // Gathers the text of all labels, so the check does not depend on which label holds the
        // introduction.
        QStringList texts;
        for (const QLabel* label : dialog.findChildren<QLabel*>())
            texts << label->text();
        EXPECT_TRUE(texts.join('\n').contains(QString::fromUtf8(c.intro)))
            << texts.join('\n').toStdString();
        EXPECT_EQ(dialog.Field(QStringLiteral("Problem")), "what the handler said");
        // When no older fingerprint is to be shown, the field is expected to read as an empty
        // string.
        EXPECT_EQ(dialog.Field(QStringLiteral("Previously trusted")),
                  c.showsTheOldFingerprint ? c.trustedBefore : QString());
    }
}
