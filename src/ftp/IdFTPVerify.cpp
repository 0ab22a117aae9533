/*
 * Checks a transferred file by hashing the local copy and asking the server for a digest of the
 * same section of its own. The algorithm follows what the server announced, and the local digest
 * is ready before the command goes out. A mismatch and any reply other than 250 both end as false.
 */
#include "ftp/IdFTP.h"

#include "ftp/IdFTPText.h"
#include "ftp/IdHashes.h"

#include <algorithm>

namespace quillon {

using namespace ftp_detail;

bool TIdFTP::HasVerifyCommand() const {
    return Connected() && FFeatures.VerifyHash() != TIdVerifyHash::None;
}

bool TIdFTP::VerifyRemoteFile(const std::string& ALocalFile, const std::string& ARemoteFile,
                              std::int64_t AStartPoint, std::int64_t AByteCount) {
    const std::string remote = ARemoteFile.empty() ? ExtractFileName(ALocalFile) : ARemoteFile;
    checkArgument(remote);
    RequireConnected();
    TFileStream file(ALocalFile, TFileStream::fmOpenRead);
    const std::int64_t start = std::max<std::int64_t>(AStartPoint, 0);
    // The hash functions read from the current position, so this must come before them.
    file.SetPosition(start);
    const std::int64_t remaining = std::max<std::int64_t>(file.Size() - start, 0);
    // A byte count of zero or less, or one beyond the end, means the rest: with 1000 bytes and a
    // start of 900, asking for 200 hashes 100.
    const std::int64_t count = AByteCount > 0 && AByteCount < remaining ? AByteCount : remaining;
    const std::int64_t end = start + count;

    TIdVerifyHash algorithm = FFeatures.VerifyHash();
    // A server that announces none may still know XCRC: the caller asked, so it is tried.
    if (algorithm == TIdVerifyHash::None) algorithm = TIdVerifyHash::XCRC;
    const bool sha1 = algorithm == TIdVerifyHash::XSHA1, md5 = algorithm == TIdVerifyHash::XMD5;
    const std::string local = sha1  ? HashSHA1Hex(file, count)
                              : md5 ? HashMD5Hex(file, count)
                                    : HashCRC32Hex(file, count);
    const std::string_view word = VerifyHashName(algorithm);
    const std::string quoted = "\"" + remote + "\"";
    std::string command;
    // This form sends first and last offset, the other a start and a length: start 100 and count
    // 50 give "100 149" here and "100 50" below.
    if ((sha1 || md5) && FFeatures.HashTakesRange(word)) {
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
        // A word in front of the digest is dropped, or the comparison would fail.
        const std::size_t blank = digest.find(' ');
        if (blank != std::string::npos) digest = digest.substr(blank + 1);
    }
    if (algorithm == TIdVerifyHash::XCRC) {
        // Servers pad CRC-32 values to eight digits; the value is what counts.
        auto value = [](const std::string& hex) {
            // A CRC of 2B is "002B" locally and may arrive as "0000002B"; both reduce to "2B", and
            // all zeros to "0".
            const std::size_t nz = hex.find_first_not_of('0');
            return nz == std::string::npos ? std::string("0") : hex.substr(nz);
        };
        return !digest.empty() && value(digest) == value(local);
    }
    return !digest.empty() && digest == local;
}

} // namespace quillon
