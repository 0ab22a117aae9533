// Parsers for VMS and minicomputer listings.
#include "ftplist/IdFTPListFamilies.h"

namespace quillon {

void AddVMSListParsers(TIdFTPListParserSet&) {}

} // namespace quillon
