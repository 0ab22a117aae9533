// Parsers for MPE/iX, AS/400, GCOS and managed file transfer listings.
#include "ftplist/IdFTPListFamilies.h"
#include "ftplist/IdFTPListParseAS400.h"
#include "ftplist/IdFTPListParseGCOS.h"
#include "ftplist/IdFTPListParseMPiX.h"
#include "ftplist/IdFTPListParseSterComm.h"

namespace quillon {

// Appends to whatever Parsers already holds, without checking for an entry that is there. Each
// pointer leads to the static instance that ParserClass builds on its first call, so the set does
// not own the parsers and must not delete them.
void AddBusinessListParsers(TIdFTPListParserSet& Parsers) {
    Parsers.push_back(ParserClass<TIdFTPLPAS400>());
    Parsers.push_back(ParserClass<TIdFTPLPGOS7>());
    Parsers.push_back(ParserClass<TIdFTPLPGOS8>());
    Parsers.push_back(ParserClass<TIdFTPLPMPiX>());
    Parsers.push_back(ParserClass<TIdFTPLPMPiXWithPOSIX>());
    Parsers.push_back(ParserClass<TIdFTPLPSterCommExpOS390>());
    Parsers.push_back(ParserClass<TIdFTPLPSterCommEntUx>());
    Parsers.push_back(ParserClass<TIdFTPLPSterCommEntUxNS>());
    Parsers.push_back(ParserClass<TIdFTPLPSterCommEntUxRoot>());
}

} // namespace quillon
