#pragma once

// Each family of parsers hands its parser classes to the registry; the registry orders them by
// the detection table, so a family may list its classes in any order.

#include "ftplist/IdFTPListParseBase.h"

#include <vector>

namespace quillon {

using TIdFTPListParserSet = std::vector<TIdFTPListParseClass>;

void AddMachineReadableListParsers(TIdFTPListParserSet& Parsers); // NLIST, MLST, EPLF
void AddUnixListParsers(TIdFTPListParserSet& Parsers);            // Unix, Unitree
void AddPCStackListParsers(TIdFTPListParserSet& Parsers);         // Windows NT, DOS, PC stacks
void AddNovellListParsers(TIdFTPListParserSet& Parsers);          // NetWare
void AddMVSListParsers(TIdFTPListParserSet& Parsers);             // MVS, MUSIC/SP
void AddVMListParsers(TIdFTPListParserSet& Parsers);              // VM, VSE
void AddVMSListParsers(TIdFTPListParserSet& Parsers);             // VMS and minicomputers
void AddEmbeddedListParsers(TIdFTPListParserSet& Parsers);        // embedded and real-time
void AddBusinessListParsers(TIdFTPListParserSet& Parsers);        // MPE/iX, AS/400, GCOS, MFT

} // namespace quillon
