#pragma once

#include "platform/Exceptions.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace quillon {

// A store that cannot be read or written, or a value of the wrong kind.
class ERegistryException : public Exception {
  public:
    using Exception::Exception;
};

enum class TRegDataType { rdUnknown, rdString, rdInteger, rdBinary };

// A per-user section/value store that behaves like a registry key: every value keeps its kind
// (string, 32-bit integer, binary). It lives in one human-readable file:
//
//   [SECTION]
//   "Name"="text with \" \\ \n \xHH escapes"
//   "Port"=int:21
//   "Blob"=hex:0a1b2c
//
// Names of sections and values compare without regard to ASCII letter case. Each write reaches
// the file at once (or at EndUpdate inside BeginUpdate/EndUpdate); the file is rewritten through
// a temporary file and a rename, so it is always either the old or the new whole store. Writing
// merges into what is on disk, so values this object never touched survive. A file that cannot
// be parsed is never overwritten: LoadError says which file and line, reads see an empty store
// and writes raise. A file that was read, but not whole (a cut-off last line, or values missing
// that a reader needs: MarkIncomplete), is copied beside itself before the first write replaces
// it. A section named twice in the file is one section: the values under both headers.
class TRegistryIniFile {
  public:
    using TValue = std::variant<std::string, std::int32_t, std::vector<std::uint8_t>>;

    // Opens the store of a registry-style key ("Software\Vendor\Product") for the current user:
    // the file Vendor/Product.conf under the XDG config folder.
    explicit TRegistryIniFile(const std::string& key);
    explicit TRegistryIniFile(const char* key) : TRegistryIniFile(std::string(key)) {}
    // Opens the store kept in exactly this file.
    explicit TRegistryIniFile(std::filesystem::path file);

    static std::filesystem::path PathForKey(const std::string& key);

    const std::filesystem::path& FileName() const { return FFileName; }
    const std::string& LoadError() const { return FLoadError; }

    // Why the values read are not all the file once held, naming the file; empty when it was
    // read whole. The next write first copies the file, as it is then, to NextBackupName().
    const std::string& Incomplete() const { return FIncomplete; }
    // What a reader of the values says when it finds values missing that the file must have
    // held (sites it counts that are not there); added to what is known. Const: it is news about
    // the file on disk, not a change of the values.
    void MarkIncomplete(const std::string& problem) const;
    // What a reader says when a value cannot be used as it stands: as with a file that cannot be
    // parsed, the file is kept as it is and writes raise with the problem.
    void MarkUnusable(const std::string& problem) const;
    const std::string& Unusable() const { return FUnusable; }
    // FileName().bak, or .bak.1, .bak.2... when that name is taken: an older copy is never
    // replaced.
    std::filesystem::path NextBackupName() const;
    // The copy the last write made of an incomplete file; empty when it made none.
    const std::filesystem::path& Backup() const { return FBackup; }

    bool SectionExists(const std::string& section) const;
    bool ValueExists(const std::string& section, const std::string& name) const;
    TRegDataType GetDataType(const std::string& section, const std::string& name) const;
    std::vector<std::string> ReadSection(const std::string& section) const;

    // A missing value gives the default; a value of another kind raises ERegistryException.
    std::string ReadString(const std::string& section, const std::string& name,
                           const std::string& def) const;
    // Accepts an integer value or a string holding a decimal number (else the default).
    std::int32_t ReadInteger(const std::string& section, const std::string& name,
                             std::int32_t def) const;
    bool ReadBool(const std::string& section, const std::string& name, bool def) const;
    std::optional<std::vector<std::uint8_t>> ReadBinaryData(const std::string& section,
                                                            const std::string& name) const;

    void WriteString(const std::string& section, const std::string& name, const std::string& value);
    // Written as an integer, or as a decimal string when the value already exists as a string.
    void WriteInteger(const std::string& section, const std::string& name, std::int32_t value);
    // Written as the string "0" or "1".
    void WriteBool(const std::string& section, const std::string& name, bool value);
    void WriteBinaryData(const std::string& section, const std::string& name,
                         const std::vector<std::uint8_t>& value);

    // Writes between these two go to the file together, at the outermost EndUpdate.
    void BeginUpdate() { ++FUpdateDepth; }
    void EndUpdate();
    // Writes the pending values now.
    void UpdateFile();

    // The file form of a store, and back; exposed for tests and tools. Sections and values keep
    // the order of the file; an index by folded name finds each at once, so reading a store of
    // thousands of sites is linear.
    struct TSection {
        std::string Name;
        std::vector<std::pair<std::string, TValue>> Values;
        std::unordered_map<std::string, std::size_t> Index;

        const TValue* Find(const std::string& name) const;
        // Replaces the value of that name where it stands, or appends it.
        void Put(const std::string& name, TValue value);
    };
    struct TData {
        std::vector<TSection> Sections;
        std::unordered_map<std::string, std::size_t> Index;
        // The problem, when the last line of the file was cut off and left out.
        std::string Incomplete;

        const TSection* Find(const std::string& section) const;
        void Put(const std::string& section, const std::string& name, TValue value);
    };
    static std::string Format(const TData& data, const std::string& title);
    // Raises ERegistryException "<file>, line N: <problem>", except for a last line without
    // its line break, which a write that stopped short left: that one is left out and named in
    // Incomplete.
    static TData Parse(const std::string& text, const std::string& fileName);

  private:
    struct TPending {
        std::string Section, Name;
        TValue Value;
    };

    const TValue* find(const std::string& section, const std::string& name) const;
    void write(const std::string& section, const std::string& name, TValue value);
    static std::string parseLine(TData& data, const std::string& raw, std::string& section);
    // The file's bytes; none when there is no file.
    std::optional<std::string> readText() const;
    void writeFileAtomically(const std::filesystem::path& file, const std::string& text) const;

    std::filesystem::path FFileName;
    std::string FTitle;
    std::string FLoadError;
    mutable std::string FIncomplete;
    mutable std::string FUnusable;
    std::filesystem::path FBackup;
    TData FData;
    std::vector<TPending> FPending;
    int FUpdateDepth = 0;
};

} // namespace quillon
