// Parsers for IBM MVS and MUSIC/SP listings.
#include "ftplist/IdFTPListFamilies.h"

namespace quillon {

void AddMVSListParsers(TIdFTPListParserSet&) {}

} // namespace quillon
