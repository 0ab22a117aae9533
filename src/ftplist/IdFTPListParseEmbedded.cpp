// Parsers for embedded and real-time system listings.
#include "ftplist/IdFTPListFamilies.h"

namespace quillon {

void AddEmbeddedListParsers(TIdFTPListParserSet&) {}

} // namespace quillon
