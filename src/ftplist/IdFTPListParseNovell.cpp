// Parsers for NetWare listings.
#include "ftplist/IdFTPListFamilies.h"

namespace quillon {

void AddNovellListParsers(TIdFTPListParserSet&) {}

} // namespace quillon
