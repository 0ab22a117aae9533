#pragma once

#include "ftp/IdFTPCommon.h"

#include <string>
#include <string_view>

namespace quillon {

// Where a PASV or EPSV reply says the data connection goes. The host is only a hint: the client
// connects to its control connection's peer unless told to trust the reply.
struct TIdFTPDataAddress {
    std::string Host; // as the reply wrote it; empty when an EPSV reply names none
    int Port = 0;
};

// The first text line of a 227 reply: six numbers inside the parentheses, or else after the last
// blank. The four host fields are taken as written. Raises EConvertError when a port field is
// missing or not a number, EIdFTPServerSentInvalidPort when a port byte is outside 0..255 or the
// port is 0.
TIdFTPDataAddress ParsePASVReply(std::string_view Text);

// The first text line of a 229 reply: "(|||port|)", the first character inside the parentheses
// being the delimiter. Raises EIdFTPServerSentInvalidPort unless the port is 1..65535.
TIdFTPDataAddress ParseEPSVReply(std::string_view Text);

std::string FormatPORTCommand(std::string_view Address, int Port);
std::string FormatEPRTCommand(std::string_view Address, int Port, TIdIPVersion Version);

} // namespace quillon
