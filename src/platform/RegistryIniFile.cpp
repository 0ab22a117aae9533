/*
 * Keeps text, 32-bit integer and binary values in named sections, in memory and in a settings
 * file. Construction loads the file through readText and Parse, and reads are answered from FData
 * alone. A write goes into FData and FPending; unless an update is open, UpdateFile then parses
 * the file afresh, replays FPending over it and replaces it as a whole. FLoadError and FUnusable
 * block writes, while FIncomplete lets them through but makes the next save keep a copy of the old
 * file first.
 */
#include "platform/RegistryIniFile.h"

#include "platform/AtomicFile.h"
#include "platform/Convert.h"
#include "platform/Text.h"
#include "platform/UserPaths.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace quillon {

namespace {

// Names compare ignoring ASCII letter case; the index holds them folded.
std::string folded(const std::string& name) {
    std::string out = name;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Folding keeps the length, so names of different length are ruled out without folding them.
bool sameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && folded(a) == folded(b);
}

// Keeps any text on one line, since Parse splits at line breaks before it looks at quotes. Bytes
// from 0x80 up pass unchanged; the loop variable is unsigned because a signed one could make them
// negative, and so below 0x20.
std::string quote(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7f) {
                out += "\\x" + HexEncode(&c, 1);
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

// Reads a quoted string starting at text[pos] == '"'; pos ends after the closing quote.
std::optional<std::string> unquote(const std::string& text, std::size_t& pos) {
    // Fails on a missing closing quote, an unknown escape or a bad hex pair; pos is then of no
    // use. Text after the closing quote is no failure here: the caller compares pos with what it
    // expects.
    std::string out;
    for (++pos; pos < text.size(); ++pos) {
        char c = text[pos];
        if (c == '"') {
            ++pos;
            return out;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++pos == text.size()) return std::nullopt;
        switch (text[pos]) {
        case '"':
            out += '"';
            break;
        case '\\':
            out += '\\';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'x': {
            // Both digits must lie within the text. With \x41 the result is 4 * 16 + 1 = 65, "A";
            // pos ends on the second digit and the loop steps past it.
            if (pos + 2 >= text.size()) return std::nullopt;
            const int hi = HexDigitValue(text[pos + 1]), lo = HexDigitValue(text[pos + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out += static_cast<char>(hi * 16 + lo);
            pos += 2;
            break;
        }
        default:
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Format writes a section name as it is, without the escapes that value names get, so a line break
// in one would split the header. An empty name would give "[]", which parseLine refuses.
void checkSectionName(const std::string& name) {
    bool ok = !name.empty();
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f || c == '[' || c == ']') ok = false;
    if (!ok) throw ERegistryException("Invalid section name '" + name + "'");
}

std::string invalidType(const std::string& name) {
    return "Invalid data type for '" + name + "'";
}

} // namespace

TRegistryIniFile::TRegistryIniFile(const std::string& key) : TRegistryIniFile(PathForKey(key)) {
    // The file is already loaded by now; the title serves only the heading that Format writes. An
    // invalid key raises out of PathForKey before that, and does not end up in FLoadError.
    FTitle = key;
}

// A file that cannot be read does not stop construction. FData stays empty, so reads give their
// defaults, and the kept message is raised by the first write.
TRegistryIniFile::TRegistryIniFile(std::filesystem::path file) : FFileName(std::move(file)) {
    try {
        if (const auto text = readText()) FData = Parse(*text, FFileName.string());
        FIncomplete = FData.Incomplete;
    } catch (const ERegistryException& e) {
        FLoadError = e.what();
    }
}

// Turns a registry key into a path below the config folder: "Software\Foo\Bar" becomes
// Foo/Bar.conf. Empty parts, "." and ".." are dropped, not resolved, so "Foo\..\Bar" gives
// Foo/Bar.conf as well.
std::filesystem::path TRegistryIniFile::PathForKey(const std::string& key) {
    std::vector<std::string> parts;
    std::stringstream in(key);
    for (std::string part; std::getline(in, part, '\\');)
        if (!part.empty() && part != "." && part != "..") parts.push_back(part);
    // "Software" is the registry's root for applications; the config folder plays that role.
    if (!parts.empty() && sameName(parts.front(), "Software")) parts.erase(parts.begin());
    if (parts.empty()) throw ERegistryException("Invalid registry key '" + key + "'");
    std::filesystem::path path = UserConfigDir();
    for (const auto& part : parts)
        path /= part;
    // Appended, because replace_extension would turn a last part "App 1.5" into "App 1.conf".
    path += ".conf";
    return path;
}

// The pointer leads into Values, so it holds only until a Put adds a value or FData is replaced.
const TRegistryIniFile::TValue* TRegistryIniFile::TSection::Find(const std::string& name) const {
    const auto at = Index.find(folded(name));
    return at == Index.end() ? nullptr : &Values[at->second].second;
}

// Values keeps the order of arrival and Index maps a folded name to its place there. A known name
// keeps its place and first spelling: "Port" followed by "PORT" leaves one value, named "Port",
// with the second content.
void TRegistryIniFile::TSection::Put(const std::string& name, TValue value) {
    const auto [at, added] = Index.try_emplace(folded(name), Values.size());
    if (added)
        Values.emplace_back(name, std::move(value));
    else
        Values[at->second].second = std::move(value);
}

const TRegistryIniFile::TSection* TRegistryIniFile::TData::Find(const std::string& section) const {
    const auto at = Index.find(folded(section));
    return at == Index.end() ? nullptr : &Sections[at->second];
}

void TRegistryIniFile::TData::Put(const std::string& section, const std::string& name,
                                  TValue value) {
    // The size before the push is the place the new section will get, so the index entry has to be
    // made first.
    const auto [at, added] = Index.try_emplace(folded(section), Sections.size());
    if (added) Sections.push_back({section, {}, {}});
    Sections[at->second].Put(name, std::move(value));
}

const TRegistryIniFile::TValue* TRegistryIniFile::find(const std::string& section,
                                                       const std::string& name) const {
    const TSection* s = FData.Find(section);
    return s ? s->Find(name) : nullptr;
}

bool TRegistryIniFile::SectionExists(const std::string& section) const {
    return FData.Find(section) != nullptr;
}

bool TRegistryIniFile::ValueExists(const std::string& section, const std::string& name) const {
    return find(section, name) != nullptr;
}

// A missing value gives rdUnknown; whatever is neither text nor integer counts as binary.
TRegDataType TRegistryIniFile::GetDataType(const std::string& section,
                                           const std::string& name) const {
    const TValue* v = find(section, name);
    if (!v) return TRegDataType::rdUnknown;
    if (std::holds_alternative<std::string>(*v)) return TRegDataType::rdString;
    if (std::holds_alternative<std::int32_t>(*v)) return TRegDataType::rdInteger;
    return TRegDataType::rdBinary;
}

// Names come in their stored order and spelling; a missing section gives an empty list, just as an
// empty one does.
std::vector<std::string> TRegistryIniFile::ReadSection(const std::string& section) const {
    std::vector<std::string> names;
    if (const TSection* s = FData.Find(section))
        for (const auto& value : s->Values)
            names.push_back(value.first);
    return names;
}

// The default stands in for a missing value only. One of another type raises, and an integer is
// not turned into text.
std::string TRegistryIniFile::ReadString(const std::string& section, const std::string& name,
                                         const std::string& def) const {
    const TValue* v = find(section, name);
    if (!v) return def;
    if (const auto* s = std::get_if<std::string>(v)) return *s;
    throw ERegistryException(invalidType(name));
}

// More lenient than ReadString: text is converted, so "21" gives 21, and text that is no number
// gives the default. Binary data raises.
std::int32_t TRegistryIniFile::ReadInteger(const std::string& section, const std::string& name,
                                           std::int32_t def) const {
    const TValue* v = find(section, name);
    if (!v) return def;
    if (const auto* i = std::get_if<std::int32_t>(v)) return *i;
    if (const auto* s = std::get_if<std::string>(v)) return StrToIntDef(*s, def);
    throw ERegistryException(invalidType(name));
}

// Any number but 0 is true, stored as integer or as text. The text "true" is no number, so it
// yields the default.
bool TRegistryIniFile::ReadBool(const std::string& section, const std::string& name,
                                bool def) const {
    return ReadInteger(section, name, def ? 1 : 0) != 0;
}

std::optional<std::vector<std::uint8_t>>
TRegistryIniFile::ReadBinaryData(const std::string& section, const std::string& name) const {
    const TValue* v = find(section, name);
    if (!v) return std::nullopt;
    if (const auto* b = std::get_if<std::vector<std::uint8_t>>(v)) return *b;
    throw ERegistryException(invalidType(name));
}

void TRegistryIniFile::WriteString(const std::string& section, const std::string& name,
                                   const std::string& value) {
    write(section, name, value);
}

void TRegistryIniFile::WriteInteger(const std::string& section, const std::string& name,
                                    std::int32_t value) {
    // A value held as text stays text, so that ReadString, which refuses integers, still works on
    // it after the change.
    if (GetDataType(section, name) == TRegDataType::rdString)
        write(section, name, std::to_string(value));
    else
        write(section, name, value);
}

void TRegistryIniFile::WriteBool(const std::string& section, const std::string& name, bool value) {
    write(section, name, std::string(value ? "1" : "0"));
}

void TRegistryIniFile::WriteBinaryData(const std::string& section, const std::string& name,
                                       const std::vector<std::uint8_t>& value) {
    write(section, name, value);
}

// The checks come before any change, so a refused write leaves memory and the pending list as they
// were. When the save itself fails, the value stays in both, and a later save tries it again.
void TRegistryIniFile::write(const std::string& section, const std::string& name, TValue value) {
    checkSectionName(section);
    if (!FLoadError.empty()) throw ERegistryException(FLoadError);
    if (!FUnusable.empty()) throw ERegistryException(FUnusable);
    FData.Put(section, name, value);
    FPending.push_back({section, name, std::move(value)});
    // While an update is open the save is left to EndUpdate, so a group of values costs one
    // rewrite of the file.
    if (FUpdateDepth == 0) UpdateFile();
}

// Notes that something in the file could not be taken over, which makes the next save keep a copy.
// Different problems are joined as "first. second"; one already contained in the text is not
// repeated.
void TRegistryIniFile::MarkIncomplete(const std::string& problem) const {
    // A cut-off line and missing sites are two things to tell.
    if (FIncomplete.find(problem) != std::string::npos) return;
    FIncomplete += (FIncomplete.empty() ? "" : ". ") + problem;
}

// Makes each later write raise this problem. The first one stays, and a save does not clear it as
// it clears FIncomplete.
void TRegistryIniFile::MarkUnusable(const std::string& problem) const {
    if (FUnusable.empty()) FUnusable = problem;
}

// Tries .bak, then .bak.1, .bak.2 and so on: with the first two taken, the result ends in .bak.2.
std::filesystem::path TRegistryIniFile::NextBackupName() const {
    std::filesystem::path name = FFileName;
    name += ".bak";
    // Bounded: a folder that cannot be read (or a thousand copies) takes the last name, and
    // the write says what is wrong.
    for (int n = 1; n < 1000; ++n) {
        std::error_code ec;
        if (!std::filesystem::exists(name, ec)) return name;
        name = FFileName;
        name += ".bak." + std::to_string(n);
    }
    return name;
}

void TRegistryIniFile::EndUpdate() {
    // Only the outermost call saves, and a call with no update open does nothing. The depth is
    // already 0 when the save raises, so the update counts as closed even then.
    if (FUpdateDepth > 0 && --FUpdateDepth == 0) UpdateFile();
}

void TRegistryIniFile::UpdateFile() {
    // With nothing to write the file is left untouched, even one that was read only in part.
    if (FPending.empty()) return;
    // Merge into the file as it is now, so values written by another run are kept.
    const std::optional<std::string> onDisk = readText();
    // Raises when the file has a bad line before its end, so nothing has been written by then.
    TData merged = onDisk ? Parse(*onDisk, FFileName.string()) : TData{};
    for (const auto& w : FPending)
        merged.Put(w.Section, w.Name, w.Value);
    // The first part covers what was noticed at load time or reported since, the second what this
    // fresh read found.
    const bool keepCopy = onDisk && (!FIncomplete.empty() || !merged.Incomplete.empty());
    std::filesystem::path backup;
    if (keepCopy) {
        // What is replaced may hold the only copy of what could not be read.
        backup = NextBackupName();
        // Comes before the replacement: if the copy cannot be written, this raises and the
        // settings file stays as it was.
        writeFileAtomically(backup, *onDisk);
    }
    writeFileAtomically(FFileName, Format(merged, FTitle));
    // Memory changes only once the writes have succeeded, so an error above leaves FPending for
    // the next try. The new file is whole, hence no note of missing parts is carried over.
    merged.Incomplete.clear();
    FData = std::move(merged);
    FPending.clear();
    FLoadError.clear();
    FIncomplete.clear();
    // Empty when this save made no copy, so it tells of the latest save and not of an earlier one.
    FBackup = std::move(backup);
}

std::optional<std::string> TRegistryIniFile::readText() const {
    std::error_code ec;
    // Only a clear answer that the file is not there counts as no file. If the check itself fails,
    // the open below decides; taken for absent, the file would be replaced by the pending values
    // alone.
    if (!std::filesystem::exists(FFileName, ec) && !ec) return std::nullopt;
    std::ifstream in(FFileName, std::ios::binary);
    if (!in) throw ERegistryException("Cannot read settings file " + FFileName.string());
    std::ostringstream text;
    text << in.rdbuf();
    // An empty file sets the fail state on text, not on in, so it passes as empty text and is no
    // error.
    if (in.bad()) throw ERegistryException("Cannot read settings file " + FFileName.string());
    return std::move(text).str();
}

void TRegistryIniFile::writeFileAtomically(const std::filesystem::path& file,
                                           const std::string& text) const {
    // The folder has to exist before the temporary file can be made beside the target. System
    // errors are passed on as ERegistryException with the file named, the type that the readers
    // here raise too.
    try {
        CreatePrivateDirectories(file.parent_path());
        WriteFileAtomically(file, text);
    } catch (const EOSError& e) {
        throw ERegistryException("Cannot write settings file " + file.string() + ": " + e.what());
    }
}

// The counterpart of Parse, with lines such as "Port"=int:21 below their section's header. Each
// line ends with a line break, the last one included, and Parse relies on that to recognise a file
// that was cut off.
std::string TRegistryIniFile::Format(const TData& data, const std::string& title) {
    std::string out = "; Quillon settings";
    if (!title.empty()) out += " (" + title + ")";
    out += ". Values: \"text\", int:<decimal>, hex:<bytes>.\n";
    for (const auto& s : data.Sections) {
        out += "\n[" + s.Name + "]\n";
        for (const auto& [name, value] : s.Values) {
            out += quote(name) + "=";
            if (const auto* str = std::get_if<std::string>(&value)) {
                out += quote(*str);
            } else if (const auto* i = std::get_if<std::int32_t>(&value)) {
                out += "int:" + std::to_string(*i);
            } else {
                out += "hex:";
                const auto& bytes = std::get<std::vector<std::uint8_t>>(value);
                out += HexEncode(bytes.data(), bytes.size());
            }
            out += '\n';
        }
    }
    return out;
}

// One line into data; the problem, or empty. Section is the one the values read belong to; a
// header seen before continues that section.
std::string TRegistryIniFile::parseLine(TData& data, const std::string& raw, std::string& section) {
    const std::string line = Trim(raw);
    // We write NUL as \x00; a raw one is damage (a crash leaves blocks of them), and text
    // readers would cut a value short there. Trimming would hide those at either end.
    if (raw.find('\0') != std::string::npos) {
        std::size_t pos = 0;
        // The name is reported only if it can be read and holds no NUL itself, so the message does
        // not carry one.
        const auto name = !line.empty() && line[0] == '"' ? unquote(line, pos) : std::nullopt;
        if (name && name->find('\0') == std::string::npos)
            return "a NUL byte in the value of '" + *name + "'";
        return "a NUL byte";
    }
    if (line.empty() || line[0] == ';' || line[0] == '#') return {};
    if (line[0] == '[') {
        // The length check refuses "[]". An empty section variable can therefore mean "no header
        // yet" further down.
        if (line.back() != ']' || line.size() < 3) return "bad section header";
        section = line.substr(1, line.size() - 2);
        // Kept even while empty, as the file has it.
        if (data.Index.try_emplace(folded(section), data.Sections.size()).second)
            data.Sections.push_back({section, {}, {}});
        return {};
    }
    if (line[0] != '"') return "expected a section header or a quoted value name";
    if (section.empty()) return "value outside a section";
    std::size_t pos = 0;
    auto name = unquote(line, pos);
    if (!name) return "bad value name";
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
        ++pos;
    if (pos == line.size() || line[pos] != '=') return "expected '=' after the name";
    std::string rest = Trim(line.substr(pos + 1));
    TValue value;
    if (!rest.empty() && rest[0] == '"') {
        std::size_t p = 0;
        auto str = unquote(rest, p);
        // The closing quote must end the line: "a"b is refused, not cut to a.
        if (!str || p != rest.size()) return "bad string value";
        value = std::move(*str);
    } else if (rest.rfind("int:", 0) == 0) {
        // The number must fit 32 bits: int:2147483647 is read, int:2147483648 is a bad value.
        auto i = TryStrToInt(rest.substr(4));
        if (!i) return "bad integer value";
        value = *i;
    } else if (rest.rfind("hex:", 0) == 0) {
        std::vector<std::uint8_t> bytes;
        const std::string digits = rest.substr(4);
        // Two digits make a byte, so hex:0aff gives 10 and 255. A bare "hex:" is valid and gives
        // an empty value, not a missing one.
        if (digits.size() % 2 != 0) return "bad binary value";
        bytes.reserve(digits.size() / 2);
        for (std::size_t i = 0; i < digits.size(); i += 2) {
            const int hi = HexDigitValue(digits[i]), lo = HexDigitValue(digits[i + 1]);
            if (hi < 0 || lo < 0) return "bad binary value";
            bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
        }
        value = std::move(bytes);
    } else {
        return "unknown value kind";
    }
    // Reached only when the whole line is good, so a bad one stores no value. When a name occurs
    // twice in a section, the later line wins.
    data.Put(section, *name, std::move(value));
    return {};
}

TRegistryIniFile::TData TRegistryIniFile::Parse(const std::string& text,
                                                const std::string& fileName) {
    TData data;
    std::istringstream in(text);
    int lineNo = 0;
    std::string section;
    // getline sets eof only when it runs into the end before a line break. That is how a bad line
    // that was cut off, which is left out, differs from a bad complete one, which raises even in
    // last place.
    for (std::string raw; std::getline(in, raw);) {
        ++lineNo;
        const std::string problem = parseLine(data, raw, section);
        if (problem.empty()) continue;
        const std::string where =
            "Cannot read settings file " + fileName + ", line " + std::to_string(lineNo) + ": ";
        // Every line we write ends with a line break: a last one without it is what a write
        // that stopped short (a full disk, a crash) left. Leaving it out keeps the rest.
        if (!in.eof()) throw ERegistryException(where + problem);
        data.Incomplete = where + "the last line is cut off (" + problem + "); it was left out";
    }
    return data;
}

} // namespace quillon
