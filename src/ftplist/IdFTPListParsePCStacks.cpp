// Parsers for Windows NT, DOS and PC-stack listings.
#include "ftplist/IdFTPListFamilies.h"

namespace quillon {

void AddPCStackListParsers(TIdFTPListParserSet&) {}

} // namespace quillon
