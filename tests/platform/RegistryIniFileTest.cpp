/*
 * Checks a settings store that keeps typed values (strings, integers, bytes) in sections of a text
 * file, with a registry-like interface. Most tests write a file or fill a store, open a new
 * TRegistryIniFile on the same path, and compare the values read or the raw text. Outside
 * BeginUpdate and EndUpdate, a write reaches the file straight away. The later tests cover damage:
 * a file that cannot be parsed blocks writes and stays as it is, while one that is just cut off is
 * read as far as possible and copied before the next write.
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

// Binary mode and the stream buffer copy bring back each byte, NULs and line breaks included, so
// results can be compared exactly.
std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces any previous content, and creates the folder first because an ofstream does not.
void writeAll(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// A literal's bytes, NULs included.
template <std::size_t N> std::string bytes(const char (&text)[N]) {
    // N also counts the NUL that ends the literal, hence N - 1. Building from a plain pointer
    // would stop at the first NUL inside the text.
    return std::string(text, N - 1);
}

class RegistryIniFileTest : public ::testing::Test {
  protected:
    // Must be declared before file, whose initializer uses dirs.root: members are initialized in
    // the order of their declaration.
    TempUserDirs dirs;
    std::filesystem::path file = dirs.root / "store.conf";
};

} // namespace

TEST_F(RegistryIniFileTest, KeyMapsToAFileUnderTheConfigFolder) {
    EXPECT_EQ(TRegistryIniFile::PathForKey("Software\\Orvantis\\Quillon"),
              dirs.root / ".config" / "Orvantis" / "Quillon.conf");
}

TEST_F(RegistryIniFileTest, EveryKindSurvivesAReopenWithItsValue) {
    // "int:5" as a string must not come back as an integer, since the file marks integers with
    // that same prefix. The smallest integer is written as -2147483647 - 1 because 2147483648 does
    // not fit an int before the minus sign is applied.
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
        TRegistryIniFile store(file);
        for (const auto& c : cases) {
            // get_if gives null for a kind the variant does not hold, so exactly one of the three
            // writes runs for each case.
            if (auto* s = std::get_if<std::string>(&c.value)) store.WriteString("S", c.name, *s);
            if (auto* i = std::get_if<std::int32_t>(&c.value)) store.WriteInteger("S", c.name, *i);
            if (auto* b = std::get_if<std::vector<std::uint8_t>>(&c.value))
                store.WriteBinaryData("S", c.name, *b);
        }
    }
    // A second object on the same path has to get its values from the file, not from the memory of
    // the writer.
    TRegistryIniFile store(file);
    ASSERT_EQ(store.LoadError(), "");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (auto* s = std::get_if<std::string>(&c.value)) {
            EXPECT_EQ(store.GetDataType("S", c.name), TRegDataType::rdString);
            // The fallbacks "?" here and 99 below differ from the stored values, so an entry that
            // got lost cannot pass for one that was read.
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
    // Each byte becomes two lowercase hex digits without separators, leading zeros kept: 0, 1,
    // 0x7f, 0x80, 0xff give 00017f80ff.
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
    // A string of digits can be read as an integer; "abc" cannot and yields the default of 7, just
    // as a missing name does.
    EXPECT_EQ(store.ReadInteger("GENERAL", "Port", 0), 21);
    EXPECT_EQ(store.ReadInteger("GENERAL", "Word", 7), 7);
    EXPECT_EQ(store.ReadInteger("GENERAL", "Missing", 7), 7);
    EXPECT_EQ(store.ReadInteger("Nowhere", "Port", 3), 3);
    EXPECT_TRUE(store.ReadBool("GENERAL", "Five", false));
    // The default is true, so false proves that the stored "0" was used.
    EXPECT_FALSE(store.ReadBool("GENERAL", "Zero", true));
    EXPECT_TRUE(store.ReadBool("GENERAL", "Missing", true));
    EXPECT_EQ(store.ReadString("general", "port", ""), "21") << "names ignore letter case";

    // A value of the wrong kind raises instead of giving the default. Conversion goes one way: a
    // string may be read as an integer, but ReadString on the integer "Five" raises.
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
        // Writing an integer over a string keeps the string kind, so "21" stays quoted; a new name
        // such as "New" gets the integer kind.
        store.WriteInteger("GENERAL", "Port", store.ReadInteger("GENERAL", "Port", 0));
        store.WriteInteger("GENERAL", "New", 8);
        // The stored 5 reads as true and is written back as the string "1", so here the kind does
        // change from integer to string.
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
    TRegistryIniFile first(file);
    // Both stores are opened before anything is saved, so second knows nothing of "One". If its
    // write put out just its own memory, section A would be lost.
    TRegistryIniFile second(file);
    first.WriteString("A", "One", "1");
    second.WriteString("B", "Two", "2");
    first.BeginUpdate();
    first.WriteInteger("A", "Three", 3);
    // The temporary store reads the file afresh, so it sees what is saved and not what first still
    // holds back.
    EXPECT_FALSE(TRegistryIniFile(file).ValueExists("A", "Three")) << "pending until EndUpdate";
    first.EndUpdate();
    TRegistryIniFile reader(file);
    EXPECT_EQ(reader.ReadString("A", "One", ""), "1");
    EXPECT_EQ(reader.ReadString("B", "Two", ""), "2");
    EXPECT_EQ(reader.ReadInteger("A", "Three", 0), 3);
    // Names come back in the order in which they were first written.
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
        // Nothing of a faulty file is exposed, not even "Ok" in the second case, which parses
        // before the bad line is reached.
        EXPECT_FALSE(store.SectionExists("A"));
        EXPECT_THROW(store.WriteString("A", "New", "v"), ERegistryException);
        // The refused write must leave the file byte for byte as it was.
        EXPECT_EQ(readAll(file), c.text);
    }
}

TEST_F(RegistryIniFileTest, KillingAWriterMidSaveLeavesTheOldOrTheNewStore) {
    // Each generation is a whole store whose values all carry the generation number.
    for (int round = 0; round < 8; ++round) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(ready[0]);
            TRegistryIniFile store(file);
            const std::string padding(4000, 'x');
            // The loop has no exit: the child ends by the parent's SIGKILL and so does not return
            // into the test runner.
            for (int gen = 1;; ++gen) {
                // The 21 writes up to EndUpdate form one save. Without the grouping, a file with
                // values of two generations would be a normal state between writes. The padding
                // makes a store about 80 KB, which gives the kill more time to land during a save.
                store.BeginUpdate();
                for (int i = 0; i < 20; ++i)
                    store.WriteString("S", "V" + std::to_string(i), std::to_string(gen) + padding);
                store.WriteInteger("S", "Gen", gen);
                store.EndUpdate();
                // Reports once per round, after generation 1 in round 0 and generation 8 in round
                // 7, so the kill comes at varying moments and at least one whole store is already
                // saved.
                if (gen == 1 + round) (void)!write(ready[1], "r", 1);
            }
        }
        // With its own write end closed, the parent's read returns 0 if the child dies early, and
        // the assertion fails instead of blocking.
        close(ready[1]);
        char c;
        ASSERT_EQ(read(ready[0], &c, 1), 1);
        close(ready[0]);
        kill(child, SIGKILL);
        int status = 0;
        // Waits until the child is really gone, so nothing can change the file while it is
        // checked.
        waitpid(child, &status, 0);

        TRegistryIniFile store(file);
        ASSERT_EQ(store.LoadError(), "");
        const int gen = store.ReadInteger("S", "Gen", 0);
        ASSERT_GT(gen, 0);
        // stoi stops at the first letter of the padding: "12xxx..." gives 12. A value from another
        // generation would differ from Gen.
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(std::stoi(store.ReadString("S", "V" + std::to_string(i), "")), gen);
    }
}

TEST_F(RegistryIniFileTest, ASecondHeaderOfASectionAddsItsValuesToTheFirst) {
    writeAll(file, "[SITES]\n\"Count\"=int:1\n\"Site0.Name\"=\"a\"\n"
                   "[GENERAL]\n\"Host\"=\"h\"\n"
                   "[sites]\n\"Site1.Name\"=\"b\"\n\"Count\"=int:2\n");
    {
        TRegistryIniFile store(file);
        ASSERT_EQ(store.LoadError(), "");
        EXPECT_EQ(store.ReadSection("SITES"),
                  (std::vector<std::string>{"Count", "Site0.Name", "Site1.Name"}));
        EXPECT_EQ(store.ReadInteger("SITES", "Count", 0), 2) << "the later value wins";
        EXPECT_EQ(store.ReadString("SITES", "Site1.Name", ""), "b");
        // Changing an unrelated section rewrites the whole file, which is what merges the two
        // SITES headers on disk.
        store.WriteString("GENERAL", "Host", "h2");
    }
    const std::string text = readAll(file);
    // The first and the last match being the same position means that the header occurs once. The
    // first spelling is kept, and Count stays in its first place with the later value 2.
    EXPECT_EQ(text.find("[SITES]"), text.rfind("[SITES]")) << text;
    EXPECT_EQ(text.find("[sites]"), std::string::npos) << text;
    EXPECT_NE(text.find("[SITES]\n\"Count\"=int:2\n\"Site0.Name\"=\"a\"\n\"Site1.Name\"=\"b\"\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(TRegistryIniFile(file).ReadString("SITES", "Site1.Name", ""), "b");
}

// A write that stopped short (a full disk, a crash that left a block of NULs) leaves a last line
// without its line break: the rest is read, and the file is copied before it is replaced.
TEST_F(RegistryIniFileTest, ACutOffLastLineIsLeftOutAndTheFileCopiedBeforeTheNextWrite) {
    const std::string whole = "[A]\n\"One\"=\"1\"\n\"Two\"=int:2\n";
    const struct {
        const char* name;
        std::string tail;
    } cases[] = {
        {"in a string", "\"Three\"=\"thr"},         {"in a name", "\"Thr"},
        {"in an integer", "\"Three\"=in"},          {"in a header", "[GENER"},
        {"a block of NULs", std::string(40, '\0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the backups of the previous case too; a ".bak" left over would push the next copy
        // to ".bak.1". writeAll creates the folder again.
        std::filesystem::remove_all(file.parent_path());
        writeAll(file, whole + c.tail);
        TRegistryIniFile store(file);
        ASSERT_EQ(store.LoadError(), "");
        EXPECT_EQ(store.ReadString("A", "One", ""), "1");
        EXPECT_EQ(store.ReadInteger("A", "Two", 0), 2);
        EXPECT_FALSE(store.ValueExists("A", "Three"));
        EXPECT_NE(store.Incomplete().find(file.string() + ", line 4: the last line is cut off"),
                  std::string::npos)
            << store.Incomplete();
        const std::filesystem::path backup = file.string() + ".bak";
        EXPECT_EQ(store.NextBackupName(), backup);
        EXPECT_FALSE(std::filesystem::exists(backup)) << "reading writes nothing";

        // The first write after an incomplete load copies the damaged file to the backup name and
        // then replaces it with the values that could be read plus the new one.
        store.WriteString("A", "Three", "3");
        EXPECT_EQ(store.Backup(), backup);
        EXPECT_EQ(readAll(backup), whole + c.tail) << "the file as it was";
        EXPECT_EQ(store.Incomplete(), "");
        // The file is whole again by now, so this write makes no copy and Backup() returns an
        // empty path.
        store.WriteString("A", "Four", "4");
        EXPECT_EQ(store.Backup(), "") << "a whole file is not copied again";
        EXPECT_FALSE(std::filesystem::exists(file.string() + ".bak.1"));
        TRegistryIniFile reread(file);
        EXPECT_EQ(reread.Incomplete(), "");
        EXPECT_EQ(reread.ReadSection("A"),
                  (std::vector<std::string>{"One", "Two", "Three", "Four"}));
    }
    // What a hand-edited file may lack: the last line break of a line that reads.
    writeAll(file, "[A]\n\"One\"=\"1\"");
    EXPECT_EQ(TRegistryIniFile(file).Incomplete(), "");
    EXPECT_EQ(TRegistryIniFile(file).ReadString("A", "One", ""), "1");
}

TEST_F(RegistryIniFileTest, AnOlderCopyIsNeverReplaced) {
    const std::filesystem::path bak = file.string() + ".bak", bak1 = file.string() + ".bak.1";
    writeAll(bak, "older copy");
    writeAll(file, "[A]\n\"One\"=\"1\"\n");
    TRegistryIniFile store(file);
    // The file itself parses; it is the caller who declares values missing. That alone makes the
    // next write take a copy first.
    store.MarkIncomplete("values are missing");
    EXPECT_EQ(store.Incomplete(), "values are missing");
    // ".bak" is taken, so the name moves on to ".bak.1" and the older copy stays untouched.
    EXPECT_EQ(store.NextBackupName(), bak1);
    store.WriteString("A", "Two", "2");
    EXPECT_EQ(store.Backup(), bak1);
    EXPECT_EQ(readAll(bak), "older copy");
    EXPECT_EQ(readAll(bak1), "[A]\n\"One\"=\"1\"\n");
    struct stat st {};
    ASSERT_EQ(stat(bak1.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "it holds the same passwords";
}

TEST_F(RegistryIniFileTest, AStoreAReaderCannotUseRefusesWritesAndKeepsTheFile) {
    const std::string text = "[GENERAL]\n\"Port\"=hex:01\n";
    writeAll(file, text);
    TRegistryIniFile store(file);
    // "hex:01" is valid for the store, but a caller that needs an integer Port cannot use it. The
    // text given here is the one that later writes raise.
    store.MarkUnusable("Cannot read settings file " + file.string() + ": Port");
    try {
        store.WriteInteger("GENERAL", "Year", 2027);
        ADD_FAILURE();
    } catch (const ERegistryException& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot read settings file " + file.string() + ": Port");
    }
    EXPECT_EQ(readAll(file), text);
}

// We write a NUL as \x00; a raw one is damage, and would cut a host name or path short.
TEST_F(RegistryIniFileTest, ARawNulByteIsReportedWithItsLineAndValue) {
    // A line break follows the NULs in each case, so they are damage inside the file, in contrast
    // to the block of NULs at the end that counts as a cut-off line.
    const struct {
        const char* name;
        std::string text;
        std::string problem;
    } cases[] = {
        {"in a value", bytes("[S]\n\"Ok\"=\"x\"\n\"Site0.RootDir\"=\"/a\0\0b\"\n"),
         ", line 3: a NUL byte in the value of 'Site0.RootDir'"},
        {"at the end of a line", bytes("[S]\n\"Ok\"=\"x\"\0\0\n"), ", line 2: a NUL byte"},
        {"a line of them", bytes("[S]\n\0\0\0\n\"Ok\"=\"x\"\n"), ", line 2: a NUL byte"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeAll(file, c.text);
        TRegistryIniFile store(file);
        EXPECT_NE(store.LoadError().find(file.string() + c.problem), std::string::npos)
            << store.LoadError();
        EXPECT_THROW(store.WriteString("S", "New", "v"), ERegistryException);
        EXPECT_EQ(readAll(file), c.text);
    }
    // The escape takes exactly two hex digits. The "b" after it is a hex digit as well but stays a
    // letter, so the value has 3 bytes: a, NUL, b.
    writeAll(file, "[S]\n\"Escaped\"=\"a\\x00b\"\n");
    EXPECT_EQ(TRegistryIniFile(file).ReadString("S", "Escaped", ""), std::string("a\0b", 3))
        << "the store holds any byte it was given";
}
