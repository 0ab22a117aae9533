/*
 * Keeps typed values in named sections of one text file, with a parsed copy in memory that the
 * read methods search. Construction loads the file through readFile and Parse; a failure there is
 * stored in FLoadError, and later writes raise it. A write changes the copy in FData and queues
 * the same change in FPending. UpdateFile then reads the file afresh, replays the queue over it,
 * writes the result and makes it the new copy. BeginUpdate and EndUpdate put that last step off,
 * so a batch of writes costs one rewrite.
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

// Folds A to Z by adding 32, so 'P' (80) matches 'p' (112), while bytes outside ASCII must be
// equal. No locale is involved, so the same two names compare alike on each machine.
bool sameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
        if (y >= 'A' && y <= 'Z') y += 'a' - 'A';
        if (x != y) return false;
    }
    return true;
}

// Escapes what would end the string or the line early, because Parse works line by line and needs
// a value to stay on one. Other control bytes become \x and two hex digits, such as \x01. Bytes
// from 0x80 up pass unchanged, which keeps UTF-8 text readable. unquote has to know each escape
// written here.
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
            // Both digits must lie inside the text. In \x41 pos stands on the x, and the next two
            // characters give 4 * 16 + 1 = 65, the letter A. Adding 2 leaves pos on the last
            // digit, and the loop steps past it.
            if (pos + 2 >= text.size()) return std::nullopt;
            const int hi = HexDigitValue(text[pos + 1]), lo = HexDigitValue(text[pos + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out += static_cast<char>(hi * 16 + lo);
            pos += 2;
            break;
        }
        default:
            // An unknown escape is refused, not kept as plain text, so the next rewrite cannot
            // silently change its meaning.
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Section names go between the brackets without escapes, so a line break in one would split the
// header. write calls this first, so a refused name leaves FData and FPending as they were.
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
    FTitle = key;
}

TRegistryIniFile::TRegistryIniFile(std::filesystem::path file) : FFileName(std::move(file)) {
    try {
        FData = readFile();
    } catch (const ERegistryException& e) {
        // With the error kept here FData stays empty, so reads give their defaults, and write
        // raises this text before it touches anything.
        FLoadError = e.what();
    }
}

// "Software\Vendor\Product" loses its first part and gives Vendor/Product.conf below the config
// folder. Empty parts are dropped, so a leading or doubled backslash makes no difference; a key
// with no part left raises.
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
    // Appended as plain text: replace_extension would turn a last part "App 1.2" into "App
    // 1.conf".
    path += ".conf";
    return path;
}

// A matching section without the name does not end the search; later ones are tried too. The
// result points into FData, so it must not be kept across a write or an UpdateFile.
const TRegistryIniFile::TValue* TRegistryIniFile::find(const std::string& section,
                                                       const std::string& name) const {
    for (const auto& s : FData) {
        if (!sameName(s.Name, section)) continue;
        for (const auto& [n, v] : s.Values)
            if (sameName(n, name)) return &v;
    }
    return nullptr;
}

bool TRegistryIniFile::SectionExists(const std::string& section) const {
    for (const auto& s : FData)
        if (sameName(s.Name, section)) return true;
    return false;
}

bool TRegistryIniFile::ValueExists(const std::string& section, const std::string& name) const {
    return find(section, name) != nullptr;
}

TRegDataType TRegistryIniFile::GetDataType(const std::string& section,
                                           const std::string& name) const {
    const TValue* v = find(section, name);
    if (!v) return TRegDataType::rdUnknown;
    if (std::holds_alternative<std::string>(*v)) return TRegDataType::rdString;
    if (std::holds_alternative<std::int32_t>(*v)) return TRegDataType::rdInteger;
    return TRegDataType::rdBinary;
}

std::vector<std::string> TRegistryIniFile::ReadSection(const std::string& section) const {
    std::vector<std::string> names;
    for (const auto& s : FData)
        if (sameName(s.Name, section))
            for (const auto& value : s.Values)
                names.push_back(value.first);
    return names;
}

std::string TRegistryIniFile::ReadString(const std::string& section, const std::string& name,
                                         const std::string& def) const {
    const TValue* v = find(section, name);
    if (!v) return def;
    if (const auto* s = std::get_if<std::string>(v)) return *s;
    throw ERegistryException(invalidType(name));
}

std::int32_t TRegistryIniFile::ReadInteger(const std::string& section, const std::string& name,
                                           std::int32_t def) const {
    const TValue* v = find(section, name);
    if (!v) return def;
    if (const auto* i = std::get_if<std::int32_t>(v)) return *i;
    // This lets ReadBool read the "0" and "1" that WriteBool stores as strings. Binary data is not
    // converted and raises.
    if (const auto* s = std::get_if<std::string>(v)) return StrToIntDef(*s, def);
    throw ERegistryException(invalidType(name));
}

// Any number but 0 is true. The default passes through ReadInteger as 1 or 0, so a missing value,
// or a string that is no number, gives def back.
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

// The kind already stored decides: over the string "21", writing 22 stores the string "22". A
// missing or binary value becomes an integer.
void TRegistryIniFile::WriteInteger(const std::string& section, const std::string& name,
                                    std::int32_t value) {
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

void TRegistryIniFile::write(const std::string& section, const std::string& name, TValue value) {
    checkSectionName(section);
    if (!FLoadError.empty()) throw ERegistryException(FLoadError);
    TPending w{section, name, std::move(value)};
    // Reads see the new value from here on, even inside BeginUpdate and EndUpdate while the file
    // still has the old one.
    put(FData, w);
    // Queued before the rewrite, so if that throws, the entry stays and goes out with the next
    // UpdateFile that succeeds.
    FPending.push_back(std::move(w));
    if (FUpdateDepth == 0) UpdateFile();
}

// Serves FData, the freshly read file and Parse alike, so one rule decides where a value lands. A
// known name is overwritten in place and keeps its stored spelling; a new name goes to the end of
// the first matching section, and a new section to the end of the store.
void TRegistryIniFile::put(TData& data, const TPending& w) {
    for (auto& s : data) {
        if (!sameName(s.Name, w.Section)) continue;
        for (auto& [n, v] : s.Values)
            if (sameName(n, w.Name)) {
                v = w.Value;
                return;
            }
        s.Values.emplace_back(w.Name, w.Value);
        return;
    }
    data.push_back({w.Section, {{w.Name, w.Value}}});
}

// For two nested pairs the depth goes 2, 1, 0, and the last step writes. A call without a matching
// BeginUpdate does nothing. The depth is already 0 if UpdateFile throws.
void TRegistryIniFile::EndUpdate() {
    if (FUpdateDepth > 0 && --FUpdateDepth == 0) UpdateFile();
}

void TRegistryIniFile::UpdateFile() {
    if (FPending.empty()) return;
    // Merge into the file as it is now, so values written by another run are kept.
    TData merged = readFile();
    // Replayed in the order of the writes, so the latest write to a name wins.
    for (const auto& w : FPending)
        put(merged, w);
    writeFileAtomically(Format(merged, FTitle));
    // Memory changes after the file does: when reading or writing throws, FData and FPending stay
    // as they were for another try. From here on reads also see what other runs have stored.
    FData = std::move(merged);
    FPending.clear();
    FLoadError.clear();
}

TRegistryIniFile::TData TRegistryIniFile::readFile() const {
    std::error_code ec;
    // A file that does not exist is an empty store. If the check itself fails, for example on a
    // folder that may not be searched, ec is set and the code goes on to the open, whose failure
    // raises.
    if (!std::filesystem::exists(FFileName, ec) && !ec) return {};
    std::ifstream in(FFileName, std::ios::binary);
    if (!in) throw ERegistryException("Cannot read settings file " + FFileName.string());
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) throw ERegistryException("Cannot read settings file " + FFileName.string());
    return Parse(text.str(), FFileName.string());
}

// The folders may not exist before the first write. EOSError becomes ERegistryException, so
// callers of a write have one type to catch.
void TRegistryIniFile::writeFileAtomically(const std::string& text) const {
    try {
        CreatePrivateDirectories(FFileName.parent_path());
        WriteFileAtomically(FFileName, text);
    } catch (const EOSError& e) {
        throw ERegistryException("Cannot write settings file " + FFileName.string() + ": " +
                                 e.what());
    }
}

// Parse must be able to read this back; it skips the first line because of its semicolon. Comments
// a user added to the file are lost on a rewrite, since Parse does not keep them.
std::string TRegistryIniFile::Format(const TData& data, const std::string& title) {
    std::string out = "; Quillon settings";
    if (!title.empty()) out += " (" + title + ")";
    out += ". Values: \"text\", int:<decimal>, hex:<bytes>.\n";
    for (const auto& s : data) {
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

TRegistryIniFile::TData TRegistryIniFile::Parse(const std::string& text,
                                                const std::string& fileName) {
    TData data;
    std::istringstream in(text);
    int lineNo = 0;
    for (std::string raw; std::getline(in, raw);) {
        ++lineNo;
        const auto error = [&](const std::string& problem) {
            return ERegistryException("Cannot read settings file " + fileName + ", line " +
                                      std::to_string(lineNo) + ": " + problem);
        };
        const std::string line = Trim(raw);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            if (line.back() != ']' || line.size() < 3) throw error("bad section header");
            // A repeated header adds another entry, but put sends its values to the first section
            // of that name, so both blocks read as one.
            data.push_back({line.substr(1, line.size() - 2), {}});
            continue;
        }
        if (line[0] != '"') throw error("expected a section header or a quoted value name");
        if (data.empty()) throw error("value outside a section");
        std::size_t pos = 0;
        auto name = unquote(line, pos);
        if (!name) throw error("bad value name");
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
            ++pos;
        if (pos == line.size() || line[pos] != '=') throw error("expected '=' after the name");
        std::string rest = Trim(line.substr(pos + 1));
        TValue value;
        if (!rest.empty() && rest[0] == '"') {
            std::size_t p = 0;
            auto str = unquote(rest, p);
            // p must reach the end, so anything after the closing quote is an error.
            if (!str || p != rest.size()) throw error("bad string value");
            value = *str;
        } else if (rest.rfind("int:", 0) == 0) {
            auto i = TryStrToInt(rest.substr(4));
            if (!i) throw error("bad integer value");
            value = *i;
        } else if (rest.rfind("hex:", 0) == 0) {
            std::vector<std::uint8_t> bytes;
            const std::string digits = rest.substr(4);
            // Two digits make a byte: 0a1b gives 10 and 27, and an odd count is refused. No digits
            // at all is valid and gives empty data.
            if (digits.size() % 2 != 0) throw error("bad binary value");
            for (std::size_t i = 0; i < digits.size(); i += 2) {
                const int hi = HexDigitValue(digits[i]), lo = HexDigitValue(digits[i + 1]);
                if (hi < 0 || lo < 0) throw error("bad binary value");
                bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
            }
            value = std::move(bytes);
        } else {
            throw error("unknown value kind");
        }
        // The last entry is the section whose header came latest. A name given twice keeps its
        // first place and takes the later value.
        put(data, {data.back().Name, *name, std::move(value)});
    }
    return data;
}

} // namespace quillon
