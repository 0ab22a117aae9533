// Parsers for MPE/iX, AS/400, GCOS and managed file transfer listings.
#include "ftplist/IdFTPListFamilies.h"

namespace quillon {

void AddBusinessListParsers(TIdFTPListParserSet&) {}

} // namespace quillon
