// Parsers for IBM VM and VSE listings.
#include "ftplist/IdFTPListFamilies.h"

namespace quillon {

void AddVMListParsers(TIdFTPListParserSet&) {}

} // namespace quillon
