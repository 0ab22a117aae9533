// Any bytes as what a server sends on the control connection, read reply after reply as the
// client reads them: each reply ends at its final line and no earlier, its code is the three
// digits it starts with, and reading the bytes in pieces gives the same replies as reading them
// whole. The first byte picks the size of the pieces and whether the peer closes or goes silent
// at the end.
#include "ftp/IdFTPFeatures.h"
#include "ftp/IdReplyFTP.h"
#include "platform/Exceptions.h"
#include "platform/TcpClient.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using namespace quillon;

namespace {

class PieceSource : public TIdByteSource {
  public:
    PieceSource(std::string_view Bytes, std::size_t Piece, bool CloseAtEnd)
        : FBytes(Bytes), FPiece(Piece), FCloseAtEnd(CloseAtEnd) {}
    std::optional<std::size_t> RecvSome(char* Buffer, std::size_t Count, int) override {
        if (FAt == FBytes.size()) {
            if (FCloseAtEnd) return 0;
            return std::nullopt;
        }
        const std::size_t n = std::min({Count, FPiece, FBytes.size() - FAt});
        std::copy_n(FBytes.data() + FAt, n, Buffer);
        FAt += n;
        return n;
    }

  private:
    std::string_view FBytes;
    std::size_t FPiece;
    bool FCloseAtEnd;
    std::size_t FAt = 0;
};

bool digit(char c) {
    return c >= '0' && c <= '9';
}

// RFC 959: a reply ends at a line of three digits followed by a blank (or nothing).
bool endsReply(const std::string& Line) {
    return Line.size() >= 3 && digit(Line[0]) && digit(Line[1]) && digit(Line[2]) &&
           (Line.size() == 3 || Line[3] == ' ');
}

struct Read {
    TStrings Lines;
    std::string Code; // of the parsed reply; "!" when its code was refused
};

std::vector<Read> readAll(std::string_view Bytes, std::size_t Piece, bool CloseAtEnd) {
    PieceSource source(Bytes, Piece, CloseAtEnd);
    TIdBufferedReader reader(source);
    std::vector<Read> replies;
    for (;;) {
        TIdReplyFTP reply;
        Read read;
        try {
            read.Lines = ReadReplyLines(reader, reply, -1);
        } catch (const EIdException&) {
            return replies; // closed, silent, a line or reply too long
        }
        const TStrings& lines = read.Lines;
        if (lines.empty() || lines.front().empty()) __builtin_trap();
        if (!endsReply(lines.back())) __builtin_trap();
        for (std::size_t i = 0; i + 1 < lines.size(); ++i)
            if (endsReply(lines[i])) __builtin_trap();
        try {
            reply.ParseLines(lines);
            read.Code = reply.Code();
            if (reply.Text.size() != lines.size()) __builtin_trap();
            // A code the client acts on is the one the server wrote first.
            if (reply.CodeNumber() != 0) {
                if (reply.Code() != lines.front().substr(0, 3)) __builtin_trap();
                if (reply.CodeNumber() < 100 || reply.CodeNumber() > 999) __builtin_trap();
            }
            (void)reply.FormatLines();
            if (reply.CodeNumber() == 211) {
                TStrings features = reply.Text;
                features.erase(features.begin());
                if (!features.empty()) features.pop_back();
                const TIdFTPFeatures feat(std::move(features));
                (void)feat.MLSTFacts();
                (void)feat.HashAlgorithms();
                (void)feat.VerifyHash();
                (void)feat.AuthTLS();
                (void)feat.HashTakesRange("XSHA1");
                (void)feat.RestStream();
            }
        } catch (const EIdException&) {
            read.Code = "!";
        }
        replies.push_back(std::move(read));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t mode = data[0];
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t piece = 1 + (mode & 0x3f);
    const bool closeAtEnd = (mode & 0x40) == 0;
    const auto whole = readAll(bytes, bytes.size() + 1, closeAtEnd);
    const auto pieces = readAll(bytes, piece, closeAtEnd);
    if (whole.size() != pieces.size()) __builtin_trap();
    for (std::size_t i = 0; i < whole.size(); ++i)
        if (whole[i].Lines != pieces[i].Lines || whole[i].Code != pieces[i].Code) __builtin_trap();
    return 0;
}
