// MPE/iX listings: the LISTF table and the form with POSIX names.
#include "ftplist/IdFTPListParseMPiX.h"

#include "ftplist/IdFTPListUtils.h"

#include <algorithm>
#include <climits>

namespace quillon {

namespace {

// The header lines draw their column groups with dashes ("----SPACE----").
void SplitHeaderFields(const std::string& Line, TStrings& Fields) {
    std::string text = Line;
    std::replace(text.begin(), text.end(), '-', ' ');
    SplitFields(text, Fields, " ");
}

bool FieldsStartWith(const TStrings& Fields, std::initializer_list<std::string_view> Titles) {
    if (Fields.size() < Titles.size()) return false;
    std::size_t i = 0;
    for (auto title : Titles)
        if (Fields[i++] != title) return false;
    return true;
}

// Whether the first column is a file code. Files without one leave the CODE column blank, and
// the size column ("128W", "80B") then comes first: a size begins with a digit and is followed
// by the record type, which does not. A numeric code is followed by the size.
bool HasFileCodeColumn(const TStrings& Fields) {
    if (Fields.empty()) return false;
    if (!IsDigitChar(Fields[0][0])) return true;
    return Fields.size() >= 2 && IsDigitChar(Fields[1][0]);
}

std::int32_t Integer32Of(const std::string& Text) {
    return static_cast<std::int32_t>(Integer64Of(Text, 0));
}

// Size, record type, EOF (record count) and limit from Fields starting at First.
void ReadRecordColumns(TIdMPiXFTPListItem& Item, const TStrings& Fields, std::size_t First) {
    auto column = [&](std::size_t n) -> const std::string* {
        return First + n < Fields.size() ? &Fields[First + n] : nullptr;
    };
    if (auto c = column(0)) Item.ByteSize = LeadingNumber(*c, true);
    if (auto c = column(1)) Item.RecordFormat = *c;
    if (auto c = column(2)) Item.RecordCount = Integer32Of(*c);
    if (auto c = column(3)) Item.RecordLimit = Integer32Of(*c);
}

} // namespace

TIdFTPListItem& TIdFTPLPMPiXBase::CreateEntry(TIdFTPListItems& Dir) const {
    return Dir.Add<TIdMPiXFTPListItem>();
}

bool TIdFTPLPMPiXBase::IsSecondHeader(const TStrings& Fields) const {
    if (FieldsStartWith(Fields, {"SIZE", "TYP", "EOF", "LIMIT"}) &&
        (Fields.size() != 8 ||
         (Fields[4] == "R/B" && Fields[5] == "SECTORS" && Fields[6] == "#X" && Fields[7] == "MX")))
        return true;
    return Fields.size() == 3 && Fields[0].find('@') != std::string::npos && Fields[1] == "not" &&
           Fields[2] == "found";
}

bool TIdFTPLPMPiX::IsHeaderLine(const std::string& Line) const {
    int account = PosText("ACCOUNT=", Line);
    if (account == 0) account = PosText("ACCOUNT =", Line);
    int group = PosText("GROUP=", Line);
    if (group == 0) group = PosText("GROUP =", Line);
    if (account > 0 && account < group) return true;

    TStrings fields;
    SplitHeaderFields(Line, fields);
    if (FieldsStartWith(fields, {"FILENAME", "CODE", "LOGICAL", "RECORD"}) &&
        (fields.size() != 5 || fields[4] == "SPACE"))
        return true;
    return IsSecondHeader(fields);
}

bool TIdFTPLPMPiX::ParseEntryLine(TIdFTPListItem& Item, const std::string&) const {
    const std::string& line = Item.RawLine;
    Item.SetEntryName(Trim(Copy(line, 1, 8)));
    // Character 8 is read again: when it is not blank the name filled all eight characters and
    // may run into the next column, whose first word then goes with the name.
    std::string rest = Copy(line, 8, INT_MAX);
    if (!rest.empty() && rest[0] != ' ') CutField(rest, " ");
    TStrings fields;
    SplitFields(rest, fields, " ");
    if (auto* item = dynamic_cast<TIdMPiXFTPListItem*>(&Item))
        ReadRecordColumns(*item, fields, HasFileCodeColumn(fields) ? 1 : 0);
    Item.EntryKind = ekFile;
    Item.HasModifiedTime = false;
    return true;
}

bool TIdFTPLPMPiXWithPOSIX::IsHeaderLine(const std::string& Line) const {
    if (Line.find("PATH=") != std::string::npos) return true;
    TStrings fields;
    SplitHeaderFields(Line, fields);
    if (fields.size() == 5 &&
        FieldsStartWith(fields, {"CODE", "LOGICAL", "RECORD", "SPACE", "FILENAME"}))
        return true;
    return IsSecondHeader(fields);
}

bool TIdFTPLPMPiXWithPOSIX::ParseEntryLine(TIdFTPListItem& Item, const std::string&) const {
    TStrings fields;
    SplitFields(Item.RawLine, fields, " ");
    const std::size_t first = HasFileCodeColumn(fields) ? 1 : 0;
    if (auto* item = dynamic_cast<TIdMPiXFTPListItem*>(&Item))
        ReadRecordColumns(*item, fields, first);
    Item.EntryKind = ekFile;
    const std::size_t nameColumn = first + 8;
    if (fields.size() > nameColumn) {
        std::string name = fields[nameColumn];
        if (name.back() == '/') {
            name.pop_back();
            Item.EntryKind = ekDirectory;
        }
        Item.SetEntryName(name);
    }
    return true;
}

} // namespace quillon
