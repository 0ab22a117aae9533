/*
 * Exercises a registry-like store kept in a text file of sections and typed values: strings in
 * quotes, integers after "int:" and bytes after "hex:". Most tests write through one store object
 * and read through a new one, so the file itself has to carry the values. Others write the text by
 * hand to check conversions, defaults and the refusal of a malformed file. The rest let several
 * stores, or a process killed while saving, work on the same file, which must stay whole.
 */
#include "TempUserDirs.h"

#include "platform/RegistryIniFile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quillon;
using TValue = TRegistryIniFile::TValue;

namespace {

std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The temporary stream is closed at the end of its statement, so the text is in the file before a
// store opens it. Older content is replaced.
void writeAll(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

class RegistryIniFileTest : public ::testing::Test {
  protected:
    TempUserDirs dirs;
    // Built from dirs.root, so it has to be declared after dirs.
    std::filesystem::path file = dirs.root / "store.conf";
};

} // namespace

TEST_F(RegistryIniFileTest, KeyMapsToAFileUnderTheConfigFolder) {
    // The leading "Software" is dropped, the rest becomes folders, and the last part gets ".conf".
    EXPECT_EQ(TRegistryIniFile::PathForKey("Software\\Orvantis\\Quillon"),
              dirs.root / ".config" / "Orvantis" / "Quillon.conf");
}

TEST_F(RegistryIniFileTest, EveryKindSurvivesAReopenWithItsValue) {
    // The name tells what a value puts to the test. "int:5" as a string must not come back as an
    // integer, and the smallest integer is written as a difference because 2147483648 does not fit
    // an int literal.
    const struct {
        const char* name;
        TValue value;
    } cases[] = {
        {"Empty", std::string()},
        {"Plain", std::string("ftp.example.org")},
        {"Escapes", std::string("a \"quoted\" \\path\\ with\nnew line\r\ttab \x01\x7f end")},
        {"Utf8", std::string("Grüße ☃")},
        {"LooksLikeAnInteger", std::string("int:5")},
        {"Zero", std::int32_t{0}},
        {"Negative", std::int32_t{-2147483647 - 1}},
        {"Max", std::int32_t{2147483647}},
        {"NoBytes", std::vector<std::uint8_t>{}},
        {"Bytes", std::vector<std::uint8_t>{0, 1, 0x7f, 0x80, 0xff}},
    };
    {
        // The inner block destroys this store before the next one loads the file.
        TRegistryIniFile store(file);
        for (const auto& c : cases) {
            // get_if gives null for the other kinds, so one of the three writes runs for each
            // case.
            if (auto* s = std::get_if<std::string>(&c.value)) store.WriteString("S", c.name, *s);
            if (auto* i = std::get_if<std::int32_t>(&c.value)) store.WriteInteger("S", c.name, *i);
            if (auto* b = std::get_if<std::vector<std::uint8_t>>(&c.value))
                store.WriteBinaryData("S", c.name, *b);
        }
    }
    TRegistryIniFile store(file);
    ASSERT_EQ(store.LoadError(), "");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (auto* s = std::get_if<std::string>(&c.value)) {
            EXPECT_EQ(store.GetDataType("S", c.name), TRegDataType::rdString);
            // The defaults "?" and 99 occur in no case, so a lost value cannot pass for a stored
            // one.
            EXPECT_EQ(store.ReadString("S", c.name, "?"), *s);
        }
        if (auto* i = std::get_if<std::int32_t>(&c.value)) {
            EXPECT_EQ(store.GetDataType("S", c.name), TRegDataType::rdInteger);
            EXPECT_EQ(store.ReadInteger("S", c.name, 99), *i);
        }
        if (auto* b = std::get_if<std::vector<std::uint8_t>>(&c.value)) {
            EXPECT_EQ(store.GetDataType("S", c.name), TRegDataType::rdBinary);
            EXPECT_EQ(store.ReadBinaryData("S", c.name), *b);
        }
    }
    // Human-readable, the user's own.
    const std::string text = readAll(file);
    EXPECT_NE(text.find("\"Plain\"=\"ftp.example.org\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"Max\"=int:2147483647\n"), std::string::npos) << text;
    // Two lower-case hex digits for each byte, without separators.
    EXPECT_NE(text.find("\"Bytes\"=hex:00017f80ff\n"), std::string::npos) << text;
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(RegistryIniFileTest, ReadsFollowTheKindOfTheStoredValue) {
    writeAll(file, "[GENERAL]\n"
                   "\"Port\"=\"21\"\n"
                   "\"Word\"=\"abc\"\n"
                   "\"Five\"=int:5\n"
                   "\"Zero\"=\"0\"\n"
                   "\"Blob\"=hex:0102\n");
    TRegistryIniFile store(file);
    EXPECT_EQ(store.ReadInteger("GENERAL", "Port", 0), 21);
    // Text that is no number gives the default, just as a missing name or section does.
    EXPECT_EQ(store.ReadInteger("GENERAL", "Word", 7), 7);
    EXPECT_EQ(store.ReadInteger("GENERAL", "Missing", 7), 7);
    EXPECT_EQ(store.ReadInteger("Nowhere", "Port", 3), 3);
    // An integer other than 0 reads as true.
    EXPECT_TRUE(store.ReadBool("GENERAL", "Five", false));
    EXPECT_FALSE(store.ReadBool("GENERAL", "Zero", true));
    EXPECT_TRUE(store.ReadBool("GENERAL", "Missing", true));
    EXPECT_EQ(store.ReadString("general", "port", ""), "21") << "names ignore letter case";

    // Each read is wrapped in a function so that one loop can run them all and check that the
    // message names the value.
    const struct {
        const char* name;
        std::function<void()> read;
    } wrongKinds[] = {
        {"Blob", [&] { store.ReadInteger("GENERAL", "Blob", 0); }},
        {"Blob", [&] { store.ReadBool("GENERAL", "Blob", false); }},
        {"Blob", [&] { store.ReadString("GENERAL", "Blob", ""); }},
        {"Five", [&] { store.ReadString("GENERAL", "Five", ""); }},
        {"Port", [&] { store.ReadBinaryData("GENERAL", "Port"); }},
    };
    for (const auto& c : wrongKinds) {
        try {
            c.read();
            ADD_FAILURE() << c.name;
        } catch (const ERegistryException& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Invalid data type for '") + c.name + "'");
        }
    }
}

TEST_F(RegistryIniFileTest, IntegersKeepAStringKindAndBooleansAreWrittenAsStrings) {
    writeAll(file, "[GENERAL]\n\"Port\"=\"21\"\n\"Flag\"=int:5\n");
    {
        TRegistryIniFile store(file);
        // "Port" is stored as a string, so writing an integer to it keeps that kind; "New" has no
        // earlier kind and becomes an integer.
        store.WriteInteger("GENERAL", "Port", store.ReadInteger("GENERAL", "Port", 0));
        store.WriteInteger("GENERAL", "New", 8);
        // The 5 reads as true and is written back as the string "1", which replaces the integer
        // kind.
        store.WriteBool("GENERAL", "Flag", store.ReadBool("GENERAL", "Flag", false));
        store.WriteBool("GENERAL", "Off", false);
    }
    TRegistryIniFile store(file);
    EXPECT_EQ(store.GetDataType("GENERAL", "Port"), TRegDataType::rdString);
    EXPECT_EQ(store.ReadString("GENERAL", "Port", ""), "21");
    EXPECT_EQ(store.GetDataType("GENERAL", "New"), TRegDataType::rdInteger);
    EXPECT_EQ(store.ReadString("GENERAL", "Flag", ""), "1");
    EXPECT_EQ(store.ReadString("GENERAL", "Off", ""), "0");
}

TEST_F(RegistryIniFileTest, WritesMergeWithWhatAnotherRunSaved) {
    // Both stores are opened before either writes, so the second one's save has to keep a value it
    // did not see when it loaded.
    TRegistryIniFile first(file);
    TRegistryIniFile second(file);
    first.WriteString("A", "One", "1");
    second.WriteString("B", "Two", "2");
    first.BeginUpdate();
    first.WriteInteger("A", "Three", 3);
    // A third store sees just what is in the file, and there the value must still be missing.
    EXPECT_FALSE(TRegistryIniFile(file).ValueExists("A", "Three")) << "pending until EndUpdate";
    first.EndUpdate();
    TRegistryIniFile reader(file);
    EXPECT_EQ(reader.ReadString("A", "One", ""), "1");
    EXPECT_EQ(reader.ReadString("B", "Two", ""), "2");
    EXPECT_EQ(reader.ReadInteger("A", "Three", 0), 3);
    EXPECT_EQ(reader.ReadSection("A"), (std::vector<std::string>{"One", "Three"}));
}

TEST_F(RegistryIniFileTest, AnUnreadableFileIsReportedWithItsLineAndNeverOverwritten) {
    const struct {
        const char* text;
        int line;
    } cases[] = {
        {"\"Orphan\"=\"x\"\n", 1},
        {"[A]\n\"Ok\"=\"x\"\n\"Bad\"=int:12a\n", 3},
        {"[A]\n\n; note\n\"Bad\"=\"unterminated\n", 4},
        {"[A]\n\"Bad\"=hex:123\n", 2},
        {"[A]\n\"Bad\"=float:1.5\n", 2},
        {"[A]\nName=\"x\"\n", 2},
        {"[A\n", 1},
        {"[A]\n\"Bad\"=\"x\" trailing\n", 2},
        {"[A]\n\"Bad\\q\"=\"x\"\n", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        writeAll(file, c.text);
        TRegistryIniFile store(file);
        EXPECT_NE(store.LoadError().find(file.string() + ", line " + std::to_string(c.line) + ":"),
                  std::string::npos)
            << store.LoadError();
        // One bad line rejects the whole file: even the good "Ok" before it is not kept.
        EXPECT_FALSE(store.SectionExists("A"));
        EXPECT_THROW(store.WriteString("A", "New", "v"), ERegistryException);
        // The refused write must leave the user's text byte for byte as it was, so it can still be
        // mended by hand.
        EXPECT_EQ(readAll(file), c.text);
    }
}

TEST_F(RegistryIniFileTest, KillingAWriterMidSaveLeavesTheOldOrTheNewStore) {
    // Each generation is a whole store whose values all carry the generation number.
    for (int round = 0; round < 8; ++round) {
        // The child writes a byte here once it has saved at least one generation, so the kill
        // cannot come before there is a store to read.
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(ready[0]);
            TRegistryIniFile store(file);
            // Twenty values of 4000 characters make each save about 80 KB, which gives the kill a
            // good chance to land inside one.
            const std::string padding(4000, 'x');
            // Has no end: the child goes on saving until it is killed and so does not run the
            // parent's code below.
            for (int gen = 1;; ++gen) {
                store.BeginUpdate();
                for (int i = 0; i < 20; ++i)
                    store.WriteString("S", "V" + std::to_string(i), std::to_string(gen) + padding);
                store.WriteInteger("S", "Gen", gen);
                store.EndUpdate();
                // A later round waits for more generations, which shifts the moment of the kill.
                if (gen == 1 + round) (void)!write(ready[1], "r", 1);
            }
        }
        // With the parent's copy of the write end closed, the read below returns 0 if the child
        // dies early, instead of blocking.
        close(ready[1]);
        char c;
        ASSERT_EQ(read(ready[0], &c, 1), 1);
        close(ready[0]);
        kill(child, SIGKILL);
        int status = 0;
        // Waits until the child is really gone, so nothing writes while the file is checked.
        waitpid(child, &status, 0);

        TRegistryIniFile store(file);
        ASSERT_EQ(store.LoadError(), "");
        const int gen = store.ReadInteger("S", "Gen", 0);
        ASSERT_GT(gen, 0);
        // stoi stops at the first "x", so "3xxx..." gives 3. A value from another generation than
        // "Gen" would show a half-written store.
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(std::stoi(store.ReadString("S", "V" + std::to_string(i), "")), gen);
    }
}
