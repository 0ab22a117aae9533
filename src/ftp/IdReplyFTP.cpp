/*
 * Collects the raw lines of a server reply, splits them into a numeric code and text, and builds
 * reply lines back from the two. ReadReplyLines asks the reply object's IsFinalLine when to stop,
 * and its result has the form that ParseLines takes; FormatLines goes the other way. Parsing and
 * SetReply both set the code before the text, because a changed code empties the text.
 */
#include "ftp/IdReplyFTP.h"

#include "platform/Convert.h"
#include "platform/Text.h"

#include <algorithm>
#include <cctype>
#include <chrono>

namespace quillon {

namespace {

// RFC 959: a reply code is three digits. A sign or a leading zero that the number parser
// takes ("+200", "0200") would let text pass as a code.
bool isCode(std::string_view s) {
    return s.size() == 3 &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool sameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Drops the code and its separator: "220-Hi" gives "Hi", while a bare "220" gives an empty text.
std::string fromFifth(const std::string& line) {
    return line.size() > 4 ? line.substr(4) : "";
}

} // namespace

// ---- TIdReply ----

bool TIdReply::CheckIfCodeIsValid(const std::string& Code) const {
    if (Trim(Code).empty()) return true;
    return isCode(Code) && Code[0] != '0';
}

void TIdReply::SetCode(const std::string& Value) {
    if (Value == FCode) return;
    // Checked before anything changes, so a refused code leaves the old code and text in place.
    if (!CheckIfCodeIsValid(Value)) throw EIdException("Reply Code is not valid: " + Value);
    Text.clear();
    FCode = Value;
}

int TIdReply::CodeNumber() const {
    // A blank code counts as 0, which FormatLines takes to mean that there is no code to prefix.
    return StrToIntDef(FCode, 0);
}

void TIdReply::Clear() {
    FCode.clear();
    Text.clear();
}

void TIdReply::Assign(const TIdReply& Source) {
    FCode = Source.FCode;
    Text = Source.Text;
}

void TIdReply::SetReply(int Code, const TStrings& Lines) {
    // The number must have three digits as text too: 0 becomes "0", which SetCode refuses.
    SetReply(std::to_string(Code), Lines);
}

void TIdReply::SetReply(const std::string& Code, const TStrings& Lines) {
    SetCode(Code);
    Text = Lines;
}

void TIdReply::RaiseAsError() const {
    std::string message;
    for (const auto& line : Text)
        message += line + "\r\n";
    throw EIdReplyRFCError(CodeNumber(), message);
}

// ---- TIdReplyRFC ----

bool TIdReplyRFC::IsFinalLine(const std::string& Line) const {
    // Any line under four characters ends the reply here, even "42"; TIdReplyFTP is stricter.
    return Line.size() < 4 || Line[3] == ' ';
}

void TIdReplyRFC::ParseLines(const TStrings& Lines) {
    Clear();
    if (Lines.empty()) return;
    SetCode(Lines.front().substr(0, 3));
    for (const auto& line : Lines)
        Text.push_back(fromFifth(line));
}

TStrings TIdReplyRFC::FormatLines() const {
    TStrings out;
    const std::string code = std::to_string(CodeNumber());
    if (CodeNumber() < 1) return Text;
    if (Text.empty()) return {code};
    for (std::size_t i = 0; i < Text.size(); ++i) {
        out.push_back(code + (i + 1 < Text.size() ? "-" : " ") + Text[i]);
    }
    return out;
}

// ---- TIdReplyFTP ----

void TIdReplyFTP::Clear() {
    TIdReplyRFC::Clear();
    ReplyFormat = rfNormal;
}

void TIdReplyFTP::Assign(const TIdReply& Source) {
    TIdReplyRFC::Assign(Source);
    // A source of another reply type has no format to copy, so the present one stays.
    if (auto ftp = dynamic_cast<const TIdReplyFTP*>(&Source)) ReplyFormat = ftp->ReplyFormat;
}

bool TIdReplyFTP::IsFinalLine(const std::string& Line) const {
    // Three digits and a blank, or the bare code; shorter numbers ("42", "-1 left") are text
    // inside a reply, as in a STAT or HELP reply's lines.
    return isCode(std::string_view(Line).substr(0, 3)) && (Line.size() == 3 || Line[3] == ' ');
}

void TIdReplyFTP::ParseLines(const TStrings& Lines) {
    Clear();
    if (Lines.empty()) return;
    // Four characters are taken so that a longer number is noticed: "220-Hi" gives "220-" and then
    // "220", "220 Hi" is trimmed to "220", but "2200 x" stays "2200" and SetCode raises.
    std::string code = Trim(Lines.front().substr(0, 4));
    if (code.size() == 4 && code[3] == '-') code.resize(3);
    SetCode(code);
    Text.push_back(fromFifth(Lines.front()));
    ReplyFormat = rfNormal;
    for (std::size_t i = 1; i < Lines.size(); ++i) {
        const std::string& line = Lines[i];
        if (sameText(std::string_view(line).substr(0, std::min<std::size_t>(3, line.size())),
                     Code()) &&
            line.size() >= 3) {
            Text.push_back(fromFifth(line));
        } else {
            // One indented line switches the format for the whole reply. The indent itself is
            // trimmed off, and FormatLines puts a single blank back.
            if (!line.empty() && line[0] == ' ') ReplyFormat = rfIndentMidLines;
            Text.push_back(TrimLeft(line));
        }
    }
}

TStrings TIdReplyFTP::FormatLines() const {
    if (CodeNumber() < 1) return Text;
    const std::string code = std::to_string(CodeNumber());
    if (Text.empty()) return {code};
    TStrings out;
    for (std::size_t i = 0; i < Text.size(); ++i) {
        if (i + 1 == Text.size()) {
            out.push_back(code + " " + Text[i]);
        } else if (ReplyFormat == rfNormal || i == 0) {
            // The opening line keeps its code even in the indented format. Code 211 with
            // "Features:", "MDTM" and "End" gives "211-Features:", " MDTM" and "211 End"; in the
            // normal format the middle line is "211-MDTM".
            out.push_back(code + "-" + Text[i]);
        } else {
            out.push_back(" " + Text[i]);
        }
    }
    return out;
}

TStrings ReadReplyLines(TIdBufferedReader& Reader, const TIdReply& Reply, int TimeoutMs) {
    const auto start = std::chrono::steady_clock::now();
    // Worked out anew for each line, so slow lines share one limit: with 5000 ms allowed and 1200
    // spent, the next read gets 3800. A limit of 0 raises before the first read.
    auto remaining = [&]() -> int {
        if (TimeoutMs < 0) return -1;
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count();
        if (spent >= TimeoutMs) throw EIdFTPReplyTimeout();
        return int(TimeoutMs - spent);
    };
    TStrings lines;
    std::string line;
    std::size_t bytes = 0;
    // Blank lines count too: they are not kept, but a reply of them would never end.
    auto next = [&]() {
        if (!Reader.ReadLn(line, remaining())) throw EIdFTPReplyTimeout();
        // The 2 stands for the line end, which is not part of the line, so empty lines also use up
        // the byte limit.
        bytes += line.size() + 2;
        if (bytes > IdMaxReplyBytes || lines.size() >= IdMaxReplyLines) {
            throw EIdFTPReplyTooLarge("The server's reply is longer than " +
                                      std::to_string(IdMaxReplyLines) + " lines or " +
                                      std::to_string(IdMaxReplyBytes) + " bytes");
        }
    };
    // A silent server ends the wait after TimeoutMs in total, however many blank lines it sent.
    for (;;) {
        next();
        // Trimmed so that the code stands at the very front, where IsFinalLine looks for it.
        line = Trim(line);
        if (!line.empty()) break;
    }
    lines.push_back(line);
    if (Reply.IsFinalLine(line)) return lines;
    for (;;) {
        next();
        // Kept untrimmed, blank lines included, since ParseLines recognises the indented format by
        // the leading blank.
        lines.push_back(line);
        if (Reply.IsFinalLine(line)) return lines;
    }
}

} // namespace quillon
