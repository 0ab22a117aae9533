#pragma once

// The connection's failures that more than one of its source files raises or tells apart.

#include "ftp/IdFTP.h"
#include "session/FtpConnection.h"

namespace quillon {

// A download that broke after data came: the failure that broke it, told with how far it got.
class EDownloadBroken : public EIdException {
  public:
    explicit EDownloadBroken(const TFtpFailure& Failure)
        : EIdException(Failure.Text), Failure(Failure) {}
    TFtpFailure Failure;
};

// A resumed file that does not match the remote one.
class EResumeMismatch : public EIdException {
  public:
    using EIdException::EIdException;
};

} // namespace quillon
