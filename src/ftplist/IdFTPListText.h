#pragma once

// The listing parsers' text toolkit: positions are 1-based; "trim" removes characters with codes
// 0 to 32. Helpers never raise unless stated.

#include "ftplist/IdFTPListTypes.h"
#include "platform/Convert.h"
#include "platform/Text.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

// ---- Basic text (Trim, SameText and the like live in platform/Text.h) -----------------

// 1-based position of Sub in Text at or after From, 0 when none (case-sensitive).
int PosText(std::string_view Sub, std::string_view Text, int From = 1);
// Substring by 1-based start and count, clipped to the text.
std::string Copy(std::string_view Text, int Start, int Count);
std::string_view CopyView(std::string_view Text, int Start, int Count);

// Integer of T, default D: T trimmed and converted by the decimal conversion.
inline std::int32_t IntegerOf(std::string_view Text, std::int32_t Default) {
    return StrToIntDef(TrimView(Text), Default);
}
inline std::int64_t Integer64Of(std::string_view Text, std::int64_t Default) {
    return StrToInt64Def(TrimView(Text), Default);
}

// ---- String primitives ---------------------------------------------------------------------

// The text before the first Delim. With Remove, that part and the delimiter leave Text (all of
// Text when Delim does not occur); without, Text is unchanged.
std::string CutField(std::string& Text, std::string_view Delim, bool Remove = true);
std::string_view CutField(std::string_view& Text, std::string_view Delim, bool Remove = true);

// Trimmed line cut at every Delim, pieces trimmed, empty pieces dropped. Columns (optional)
// receive the 1-based column in the untrimmed line at which each kept piece starts.
void SplitFields(std::string_view Line, TStrings& Fields, std::string_view Delim = " ",
                 std::vector<int>* Columns = nullptr);
// The same without any trimming (empty pieces kept).
void SplitFieldsRaw(std::string_view Line, TStrings& Fields, std::string_view Delim = " ",
                    std::vector<int>* Columns = nullptr);

bool IsIntegerText(std::string_view Text);
inline bool IsDigitChar(char Ch) {
    return Ch >= '0' && Ch <= '9';
}
int IndexOfText(std::string_view Text, std::initializer_list<std::string_view> Values,
                bool CaseSensitive = false);
int IndexOfText(std::string_view Text, const TStrings& Values, bool CaseSensitive = false);
// Raises EIdException "Invalid ACharPos in CharIsInSet." for Pos < 1.
bool CharIsInSet(std::string_view Text, int Pos, std::string_view Set);
std::string CharSpan(unsigned char First, unsigned char Last);
// Text non-empty and its upper-case form begins with Prefix (given in upper case).
bool TextStartsWith(std::string_view Text, std::string_view Prefix);
// Last occurrence of Sub beginning at or before Start (-1: the end), any case; 0 when none.
int LastTextPos(std::string_view Sub, std::string_view Text, int Start = -1);
std::string RightChars(std::string_view Text, int Count);
std::string StripLeadingSpaces(std::string_view Text, int Max);
std::string LastField(std::string_view Text, std::string_view Delim);
int CountChar(char Ch, std::string_view Text);
int DelimiterCount(std::string_view Delim, std::string_view Text);
std::string FirstNonDigit(std::string_view Text);
std::int64_t LeadingNumber(std::string_view Text, bool ZeroDefault);
std::string AfterLeadingNumber(std::string_view Text);
std::string Unquote(std::string_view Text);
std::string TextInBrackets(std::string_view Text);
std::string StripAngleBrackets(std::string_view Text);

// ---- Line tests ----------------------------------------------------------------------------

bool IsBlankLine(std::string_view Line);
bool IsRuleLine(std::string_view Line);
bool IsTotalLine(std::string_view Line);
bool IsSubDirHeader(std::string_view Line);
bool IsLsErrorLine(std::string_view Line);

} // namespace quillon
