#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

// A character set a server may use for names, as the user picks it and as the C library's
// converter knows it.
struct TIdCharsetName {
    const char* Name;  // as shown: "Windows-1251"
    const char* Iconv; // as iconv_open takes it
};
// The legacy sets offered besides UTF-8.
const std::vector<TIdCharsetName>& LegacyCharsets();
// The entry for Name (any letter case; iconv's own names count too), or null.
const TIdCharsetName* FindCharset(std::string_view Name);

// Converts names between a legacy character set and UTF-8 without losing a byte: a byte (or
// sequence) that does not convert to a character and back unchanged is carried as a private-use
// character (U+F780 + byte - 0x80), which Encode turns back into that byte. So a name that came
// from the server goes back to it exactly, whatever it holds.
class TIdNameCodec {
  public:
    // Raises EIdException when the C library does not know the set.
    explicit TIdNameCodec(const TIdCharsetName& Charset);
    ~TIdNameCodec();
    TIdNameCodec(const TIdNameCodec&) = delete;
    TIdNameCodec& operator=(const TIdNameCodec&) = delete;

    const char* Name() const { return FCharset.Name; }
    std::string Decode(std::string_view Bytes) const;
    // Nullopt when some character has no form in the set; Bad then names the first such.
    std::optional<std::string> Encode(std::string_view Utf8, std::string* Bad = nullptr) const;

  private:
    struct TState;
    TIdCharsetName FCharset;
    std::unique_ptr<TState> FState;
};

} // namespace quillon
