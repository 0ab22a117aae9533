/*
 * Checks how permission bits are read from listing text and octal digits, how they are written
 * back, which names count as hidden, and which SITE CHMOD commands a change sends. The text cases
 * are table rows run through one parameterised test. The folder test chains two steps:
 * SelectRemotePaths gathers the entries over the connection, then the changer sends a command for
 * each one and keeps the refused paths. Both session tests compare what was sent with an exact
 * list, so order counts as well as content.
 */
#include "SessionTestSupport.h"

#include "session/FtpPermissions.h"
#include "session/FtpRemotePath.h"

using namespace quillon;
using namespace quillon::test;

namespace {

// Name becomes part of the test's name, so it must be unique and free of blanks. An empty Mode
// means the text is refused; 0 is a real mode with no bits set.
struct ModeTextCase {
    const char* Name;
    std::string Text;
    std::optional<int> Mode;
};

void PrintTo(const ModeTextCase& C, std::ostream* Out) {
    *Out << C.Name;
}

class PermissionText : public testing::TestWithParam<ModeTextCase> {};

TEST_P(PermissionText, GivesTheModeItShows) {
    EXPECT_EQ(PermissionModeOfText(GetParam().Text), GetParam().Mode);
}

// Lower-case s and t include the execute bit, capitals lack it: "rws" is 7 plus 04000, giving
// 04755, while "r-S" is 4 plus 02000, giving 02644. A t counts only in the last triple.
INSTANTIATE_TEST_SUITE_P(
    Listings, PermissionText,
    testing::Values(ModeTextCase{"Folder", "drwxr-xr-x", 0755},
                    ModeTextCase{"File", "-rw-r-----", 0640},
                    ModeTextCase{"WithoutType", "rwx------", 0700},
                    ModeTextCase{"SetUidExecutable", "-rwsr-xr-x", 04755},
                    ModeTextCase{"SetGidWithoutExecute", "-rw-r-Sr--", 02644},
                    ModeTextCase{"Sticky", "drwxrwxrwt", 01777},
                    ModeTextCase{"StickyWithoutExecute", "drwxrwxrwT", 01776},
                    ModeTextCase{"Nothing", "----------", 0},
                    ModeTextCase{"LinkWithAcl", "lrwxrwxrwx+", std::nullopt},
                    ModeTextCase{"Windows", "<DIR>", std::nullopt},
                    ModeTextCase{"MisplacedLetter", "-rxwr--r--", std::nullopt},
                    ModeTextCase{"StickyAtTheOwner", "-rwtr--r--", std::nullopt},
                    ModeTextCase{"Empty", "", std::nullopt}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(PermissionMode, ReadsAndWritesOctal) {
    EXPECT_EQ(ParsePermissionMode("755"), 0755);
    EXPECT_EQ(ParsePermissionMode("0644"), 0644);
    EXPECT_EQ(ParsePermissionMode("4755"), 04755);
    // Three or four digits from 0 to 7 are needed: "75" is too short, "12345" too long, and "789"
    // has digits that are not octal.
    for (const char* bad : {"", "75", "12345", "789", "u+x", "-755", "7 5"})
        EXPECT_EQ(ParsePermissionMode(bad), std::nullopt) << bad;
    EXPECT_EQ(FormatPermissionMode(0755), "755");
    EXPECT_EQ(FormatPermissionMode(0), "000");
    // A fourth digit appears only when the special bits are set; otherwise the text is padded to
    // three, as in "000".
    EXPECT_EQ(FormatPermissionMode(02750), "2750");
}

TEST(HiddenName, IsANameStartingWithADot) {
    EXPECT_TRUE(IsHiddenName(".profile"));
    EXPECT_TRUE(IsHiddenName(".."));
    EXPECT_FALSE(IsHiddenName("a.txt"));
    EXPECT_FALSE(IsHiddenName(""));
}

class Permissions : public SessionFixture {};

TEST_F(Permissions, OneItemIsChangedWithSiteChmodAndARefusalIsLogged) {
    Site.AddFile("/a.txt", "a");
    ConnectQuietly();
    EXPECT_TRUE(Connection->ChangePermissions("a.txt", 0600));
    EXPECT_EQ(Site.Nodes["/a.txt"].Mode, 0600);
    // A refusal comes back as false, not as an exception; the reply code is then read from
    // LastFailure.
    EXPECT_FALSE(Connection->ChangePermissions("missing", 0600));
    EXPECT_EQ(Connection->LastFailure().ReplyCode, 550);
    EXPECT_EQ(CommandsSent(),
              (std::vector<std::string>{"SITE CHMOD 600 a.txt", "SITE CHMOD 600 missing"}));
}

// Files first, then the folders from the deepest up; links are changed, not followed; a refusal
// leaves the rest to be tried.
TEST_F(Permissions, AFolderIsChangedWithEverythingInsideIt) {
    Site.AddFolder("/site");
    Site.AddFolder("/site/sub");
    Site.AddFile("/site/index.html", "x");
    Site.AddFile("/site/sub/style.css", "y");
    Site.AddFolder("/elsewhere");
    Site.AddFile("/elsewhere/keep.txt", "z");
    // The link leads out of the selected tree, so following it would change keep.txt.
    Site.AddFolderLink("/site/link", "/elsewhere");
    Site.On("SITE CHMOD 750 /site/sub/style.css", "550 Permission denied.");
    ConnectQuietly();
    auto selected = SelectRemotePaths(*Connection, &Logger, {"site"}, false);
    ASSERT_EQ(selected.size(), 1u);
    TFtpPermissionChanger changer;
    changer.SetConnection(Connection);
    // One refusal makes the whole result false, although the other four entries were changed.
    EXPECT_FALSE(changer.ChangePermissions(*selected[0].Collector, 0750));
    EXPECT_EQ(changer.Refused(), (TStrings{"/site/sub/style.css"}));
    EXPECT_EQ(Site.Nodes["/site"].Mode, 0750);
    EXPECT_EQ(Site.Nodes["/site/sub"].Mode, 0750);
    EXPECT_EQ(Site.Nodes["/site/index.html"].Mode, 0750);
    // Still -1: no chmod reached the file behind the link.
    EXPECT_EQ(Site.Nodes["/elsewhere/keep.txt"].Mode, -1);
    std::vector<std::string> chmods;
    // The selection sends commands of its own, so only the chmods are kept for the comparison.
    for (const auto& c : CommandsSent())
        if (c.rfind("SITE CHMOD", 0) == 0) chmods.push_back(c);
    EXPECT_EQ(chmods, (std::vector<std::string>{
                          "SITE CHMOD 750 /site/index.html", "SITE CHMOD 750 /site/link",
                          "SITE CHMOD 750 /site/sub/style.css", "SITE CHMOD 750 /site/sub",
                          "SITE CHMOD 750 /site"}));
    EXPECT_NE(std::find(Lines.begin(), Lines.end(),
                        "INFO Permissions of \"/site/sub/style.css\" not changed"),
              Lines.end())
        << testing::PrintToString(Lines);
}

} // namespace
