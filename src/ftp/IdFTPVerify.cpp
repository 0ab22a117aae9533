#include "ftp/IdFTP.h"

#include "ftp/IdFTPText.h"
#include "ftp/IdHashes.h"

#include <algorithm>

namespace quillon {

using namespace ftp_detail;

bool TIdFTP::HasVerifyCommand() const {
    return Connected() &&
           (FFeatures.Has("XSHA1") || FFeatures.Has("XMD5") || FFeatures.Has("XCRC"));
}

bool TIdFTP::VerifyRemoteFile(const std::string& ALocalFile, const std::string& ARemoteFile,
                              std::int64_t AStartPoint, std::int64_t AByteCount) {
    const std::string remote = ARemoteFile.empty() ? ExtractFileName(ALocalFile) : ARemoteFile;
    checkArgument(remote);
    RequireConnected();
    TFileStream file(ALocalFile, TFileStream::fmOpenRead);
    const std::int64_t start = std::max<std::int64_t>(AStartPoint, 0);
    file.SetPosition(start);
    const std::int64_t remaining = std::max<std::int64_t>(file.Size() - start, 0);
    const std::int64_t count = AByteCount > 0 && AByteCount < remaining ? AByteCount : remaining;
    const std::int64_t end = start + count;

    enum { sha1, md5, crc } algorithm = crc;
    if (FFeatures.Has("XSHA1")) {
        algorithm = sha1;
    } else if (FFeatures.Has("XMD5")) {
        algorithm = md5;
    }
    const std::string local = algorithm == sha1  ? HashSHA1Hex(file, count)
                              : algorithm == md5 ? HashMD5Hex(file, count)
                                                 : HashCRC32Hex(file, count);
    const char* word = algorithm == sha1 ? "XSHA1" : algorithm == md5 ? "XMD5" : "XCRC";
    const std::string quoted = "\"" + remote + "\"";
    std::string command;
    if ((algorithm == sha1 || algorithm == md5) && FFeatures.HashTakesRange(word)) {
        command = std::string(word) + " " + quoted + " " + std::to_string(start) + " " +
                  std::to_string(end - 1);
    } else {
        command = std::string(word) + " " + quoted;
        if (AByteCount > 0) {
            command += " " + std::to_string(start) + " " + std::to_string(count);
        } else if (start > 0) {
            command += " " + std::to_string(start);
        }
    }
    std::string digest;
    if (SendCommand(command) == 250) {
        // proftpd answers in two lines ("250-Computing SHA1 digest", "250 <digest>"): the digest
        // is on the last line, so joining all lines would never match.
        std::string last;
        for (const auto& line : FLastReply.Text)
            if (!Trim(line).empty()) last = line;
        digest = UpperCase(Trim(last));
        const std::size_t blank = digest.find(' ');
        if (blank != std::string::npos) digest = digest.substr(blank + 1);
    }
    if (algorithm == crc) {
        // Servers pad CRC-32 values to eight digits; the value is what counts.
        auto value = [](const std::string& hex) {
            const std::size_t nz = hex.find_first_not_of('0');
            return nz == std::string::npos ? std::string("0") : hex.substr(nz);
        };
        return !digest.empty() && value(digest) == value(local);
    }
    return !digest.empty() && digest == local;
}

} // namespace quillon
