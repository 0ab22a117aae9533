#pragma once

#include "ftp/IdFTPCommon.h"

namespace quillon {

class TIdFTP;

// The data connection ended inside a compressed stream: the transfer was cut short.
class EIdCompressedDataTruncated : public EIdException {
  public:
    EIdCompressedDataTruncated()
        : EIdException("The compressed data ended before the end of its stream.") {}
};

// MODE Z on zlib: one deflate stream per transfer, in the zlib format of the window bits given
// (8..15 zlib, -8..-15 raw deflate, 24..31 gzip).
class TIdZLibCompressor : public TIdZLibCompressorBase {
  public:
    void CompressFTPToIO(TStream& Source, TIdTCPConnection& Data, int Level, int WindowBits,
                         int MemLevel, int Strategy) override;
    void DecompressFTPFromIO(TIdTCPConnection& Data, TStream& Dest, int WindowBits) override;
};

// Attaches a zlib compressor: transfers use MODE Z when the server's FEAT lists it.
void AttachCompressor(TIdFTP& Ftp);

} // namespace quillon
