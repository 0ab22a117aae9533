#pragma once

#include "ftp/IdFTPCommon.h"

#include <cstddef>
#include <string>
#include <vector>

namespace quillon {

enum TIdReplyRFCFormat { rfNormal, rfIndentMidLines };

// A server reply that the caller does not accept.
class EIdReplyRFCError : public EIdException {
  public:
    EIdReplyRFCError(int ReplyCode, const std::string& Message)
        : EIdException(Message), ReplyCode(ReplyCode) {}
    int ReplyCode;
};

// One numbered reply: a code and text lines without the code prefix.
class TIdReply {
  public:
    virtual ~TIdReply() = default;

    const std::string& Code() const { return FCode; }
    // Unchanged value: nothing. Else it must be blank or three digits 100..999 ("Reply Code is
    // not valid: %s"); a new code clears Text.
    void SetCode(const std::string& Value);
    TStrings Text;

    int CodeNumber() const;
    virtual void Clear();
    virtual void Assign(const TIdReply& Source);
    bool ReplyExists() const { return CodeNumber() >= 1 || !Text.empty(); }
    void SetReply(int Code, const TStrings& Text);
    void SetReply(const std::string& Code, const TStrings& Text);

    virtual bool IsFinalLine(const std::string& Line) const = 0;
    virtual void ParseLines(const TStrings& Lines) = 0;
    virtual TStrings FormatLines() const = 0;
    // Raises EIdReplyRFCError with CodeNumber and the text lines each followed by CR LF.
    [[noreturn]] virtual void RaiseAsError() const;

  protected:
    virtual bool CheckIfCodeIsValid(const std::string& Code) const;

  private:
    std::string FCode;
};

class TIdReplyRFC : public TIdReply {
  public:
    bool IsFinalLine(const std::string& Line) const override;
    void ParseLines(const TStrings& Lines) override;
    TStrings FormatLines() const override;
};

class TIdReplyFTP : public TIdReplyRFC {
  public:
    TIdReplyRFCFormat ReplyFormat = rfNormal;

    void Clear() override;
    void Assign(const TIdReply& Source) override;
    bool IsFinalLine(const std::string& Line) const override;
    void ParseLines(const TStrings& Lines) override;
    TStrings FormatLines() const override;
};

// The most one reply may hold, so that a server that never ends one cannot exhaust the client.
// Generous for the longest real replies (STAT of a large directory, HELP, FEAT).
inline constexpr std::size_t IdMaxReplyLines = 10000;
inline constexpr std::size_t IdMaxReplyBytes = std::size_t(1) << 20;

// Reads one reply's raw lines off Reader: blank lines before it skipped, the first line trimmed,
// then lines until a final line. The whole reply must arrive within TimeoutMs (negative: no
// limit), else EIdFTPReplyTimeout; a larger reply than the limits above raises
// EIdFTPReplyTooLarge. Over-long lines and a closing peer raise the reader's errors.
TStrings ReadReplyLines(TIdBufferedReader& Reader, const TIdReply& Reply, int TimeoutMs);

} // namespace quillon
