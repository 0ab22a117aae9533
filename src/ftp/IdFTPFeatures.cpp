#include "ftp/IdFTP.h"

#include "ftp/IdFTPText.h"

#include <algorithm>

namespace quillon {

using namespace ftp_detail;

bool TIdFTP::HasFeature(std::string_view Name) const {
    return std::any_of(FFeatures.begin(), FFeatures.end(),
                       [&](const std::string& line) { return upper(firstWord(line)) == Name; });
}

bool TIdFTP::SupportsTLS() const {
    for (const auto& feature : FFeatures) {
        const std::string line = trimLeft(feature);
        const std::size_t blank = line.find(' ');
        if (upper(line.substr(0, blank)) != "AUTH" || blank == std::string::npos) continue;
        for (const auto& word : split(line.substr(blank + 1), ';')) {
            const std::string w = upper(trim(word));
            if (w == "TLS" || w == "SSL" || w == "TLS-C" || w == "TLS-P") return true;
        }
    }
    return false;
}

} // namespace quillon
