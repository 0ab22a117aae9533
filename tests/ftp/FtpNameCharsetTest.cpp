#include "FtpTestSupport.h"

using namespace quillon;
using namespace quillon::test;

namespace {

struct CharsetCase {
    const char* Name;
    const char* Charset;
    std::string Bytes; // a name as the server has it
    std::string Shown; // the same in UTF-8
};

void PrintTo(const CharsetCase& C, std::ostream* Out) {
    *Out << C.Name;
}

class NameCharset : public FtpFixture, public testing::WithParamInterface<CharsetCase> {};

// Names from the server are shown converted and go back as the server's bytes; the log shows
// them converted; a folder typed by the user is sent in the server's set.
TEST_P(NameCharset, ListedNamesAreShownConvertedAndSentBackAsTheServersBytes) {
    const CharsetCase& c = GetParam();
    server.Login({"UTF8", "EPSV"}); // announced, yet the site's set decides: no OPTS UTF8 ON
    server.On("TYPE A", "200 OK");
    server.OnPasv();
    server.On("LIST", "150 Here")
        .SendsData("-rw-r--r-- 1 u g 5 Jan 01 2020 " + c.Bytes + "\r\n")
        .Then("226 Done");
    server.On("TYPE I", "200 OK");
    server.OnPasv();
    server.On("RETR " + c.Bytes, "150 Here").SendsData("hello").Then("226 Done");
    server.On("CWD " + c.Bytes, "250 OK");
    server.On("PWD", "257 \"/" + c.Bytes + "\" is current");
    server.Start();
    ftp.Settings.NameCharset = c.Charset;
    ftp.Connect();
    ftp.ListFolder();
    ASSERT_EQ(ftp.ListingItems().Count(), 1);
    const std::string name = ftp.ListingItems()[0].EntryName();
    EXPECT_EQ(name, c.Shown);
    TMemoryStream data;
    ftp.Retrieve(name, data);
    EXPECT_EQ(data.DataString(), "hello");
    ftp.SendCwd(c.Shown);
    EXPECT_EQ(ftp.QueryPwd(), "/" + c.Shown);
    EXPECT_NE(std::find(log.begin(), log.end(), "> RETR " + c.Shown), log.end())
        << testing::PrintToString(log);
    ExpectScriptFollowed();
}

INSTANTIATE_TEST_SUITE_P(
    Sets, NameCharset,
    testing::Values(
        CharsetCase{"Windows1251", "Windows-1251", "\xCF\xF0\xE8\xE2\xE5\xF2.txt", "Привет.txt"},
        CharsetCase{"ShiftJis", "Shift_JIS", "\x93\xFA\x96\x7B\x8C\xEA.txt", "日本語.txt"},
        // 表 and ソ end in the byte of "\".
        CharsetCase{"ShiftJisTrailBackslash", "Shift_JIS", "\x95\x5C\x83\x5C", "表ソ"},
        // A byte no character of the set has still names the file exactly.
        CharsetCase{"UndefinedByte", "Windows-1251", "odd\x98name", "odd\uF798name"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(FtpFixture, ANameTheServersSetCannotWriteIsRefusedBeforeAnythingIsSent) {
    server.Login();
    server.Start();
    ftp.Settings.NameCharset = "Windows-1251";
    ftp.Connect();
    try {
        ftp.SendCwd("日本");
        FAIL() << "no exception";
    } catch (const EIdFTPNameNotEncodable& e) {
        EXPECT_STREQ(e.what(), "\"日本\" cannot be written in Windows-1251 (the server's character "
                               "set of names): \"日\" has no form there.");
    }
    EXPECT_TRUE(ftp.Connected());
    ExpectScriptFollowed();
}

TEST_F(FtpFixture, AnUnknownCharacterSetIsRefusedBeforeConnecting) {
    ftp.Settings.NameCharset = "EBCDIC-Klingon";
    EXPECT_THROW(ftp.Connect(), EIdException);
    EXPECT_FALSE(ftp.Connected());
}

} // namespace
