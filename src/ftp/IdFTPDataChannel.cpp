#include "ftp/IdFTP.h"

#include "ftp/IdFTPDataPort.h"

namespace quillon {

// Negotiating and opening data connections: PBSZ/PROT, PASV/EPSV, PORT/EPRT.

void TIdFTP::PrepareDataSecurity() {
    if (!FControlTlsActive || FClearControlIssued) return;
    SendCommand("PBSZ 0");
    FDataProtected = Settings.DataPortProtection() == ftpdpsPrivate;
    SendCommand(FDataProtected ? "PROT P" : "PROT C", 200);
    if (Settings.UseCCC() && SendCommand("CCC") / 100 == 2) {
        FClearControlIssued = true;
        if (FTLSHandler) FTLSHandler->EndTLS(*FControl);
    }
}

TIdFTP::DataTarget TIdFTP::NegotiatePassive(const std::string& DataCommand) {
    if (FFeatures.Pret()) SendCommand("PRET " + DataCommand);
    return FExtDataPortInUse ? ExtendedPassive() : PlainPassive();
}

// A passive port the server could not open this time (proftpd: "425 PASV: Address already in
// use" when sessions pick the same port of a small range) is worth asking again; a refusal of the
// command itself is not.
int TIdFTP::SendPassiveCommand(const std::string& Command) {
    constexpr int attempts = 3;
    int code = 0;
    for (int i = 0; i < attempts; ++i) {
        code = SendCommand(Command);
        if (code != 425) break;
    }
    return code;
}

TIdFTP::DataTarget TIdFTP::PlainPassive() {
    PrepareDataSecurity();
    SendPassiveCommand("PASV");
    CheckReply({227});
    const TIdFTPDataAddress reply =
        ParsePASVReply(FLastReply.Text.empty() ? std::string() : FLastReply.Text[0]);
    DataTarget target{reply.Host, reply.Port};
    if (!Settings.UsePassiveReplyHost) target.Host = FControl->PeerAddress();
    return target;
}

TIdFTP::DataTarget TIdFTP::ExtendedPassive() {
    PrepareDataSecurity();
    int code = 0;
    if (Settings.ProxySettings.ProxyType != fpcmNone) {
        code = SendPassiveCommand(Settings.IPVersion() == Id_IPv6 ? "EPSV 2" : "EPSV 1");
        if (code != 229) code = SendPassiveCommand("EPSV");
    } else {
        code = SendPassiveCommand("EPSV");
    }
    // Still no port: the server's trouble, not a refusal of EPSV, which the session keeps.
    if (code == 425) CheckReply({229});
    if (code != 229) {
        // Refused: the session uses PASV and PORT from now on.
        FExtDataPortInUse = false;
        return PlainPassive();
    }
    try {
        const TIdFTPDataAddress reply =
            ParseEPSVReply(FLastReply.Text.empty() ? std::string() : FLastReply.Text[0]);
        DataTarget target{reply.Host, reply.Port};
        if (target.Host.empty()) target.Host = FControl->Host;
        if (!Settings.UsePassiveReplyHost) target.Host = FControl->PeerAddress();
        return target;
    } catch (...) {
        try {
            SendCommand("ABOR");
        } catch (const EIdException&) {}
        throw;
    }
}

void TIdFTP::NegotiateActive(TIdTCPListener& Listener) {
    auto listen = [&] {
        Listener.Bind(FControl->LocalAddress(), Settings.DataPort, Settings.DataPortMin,
                      Settings.DataPortMax, FControl->IPVersion);
    };
    auto address = [&] {
        return Settings.ExternalIP.empty() ? Listener.BoundAddress() : Settings.ExternalIP;
    };
    listen();
    if (FExtDataPortInUse) {
        PrepareDataSecurity();
        if (SendCommand(FormatEPRTCommand(address(), Listener.BoundPort(), Listener.IPVersion())) ==
            200)
            return;
        FExtDataPortInUse = false;
        // The server may have connected for the refused EPRT after all (pyftpdlib answers a
        // connection it lost track of with 421, later): a new socket keeps that connection,
        // closed and empty by now, from being taken for the PORT's.
        listen();
    }
    PrepareDataSecurity();
    SendCommand(FormatPORTCommand(address(), Listener.BoundPort()), 200);
}

std::unique_ptr<TIdTCPConnection> TIdFTP::NewDataConnection() {
    auto data = std::make_unique<TIdTCPConnection>();
    ConfigureDataChannel(*data);
    return data;
}

void TIdFTP::ConfigureDataChannel(TIdTCPConnection& Data) {
    TIdTCPConnection* data = &Data;
    data->IPVersion = FControl->IPVersion;
    data->ConnectTimeout = Settings.ConnectTimeout;
    // No limit would let a stalled data connection hang the caller for ever.
    data->ReadTimeout =
        Settings.TransferTimeout > 0 ? Settings.TransferTimeout : Settings.ReadTimeout;
    data->SendBufferSize = FControl->SendBufferSize;
    data->RecvBufferSize = FControl->RecvBufferSize;
    data->RateLimiter = FDataDirection == TDataDirection::Upload ? Settings.UploadLimiter
                                                                 : Settings.DownloadLimiter;
    data->WorkEvents.OnWorkBegin = [this](TIdWorkMode mode, std::int64_t max) {
        if (OnWorkBegin) OnWorkBegin(*this, mode, max);
    };
    data->WorkEvents.OnWork = [this](TIdWorkMode mode, std::int64_t count) {
        if (OnWork) OnWork(*this, mode, count);
    };
    data->WorkEvents.OnWorkEnd = [this](TIdWorkMode mode) {
        if (OnWorkEnd) OnWorkEnd(*this, mode);
    };
}

void TIdFTP::OpenPassiveData(const DataTarget& Target) {
    TIdTCPConnection& data = *FDataChannel;
    data.Host = Target.Host;
    data.Port = Target.Port;
    if (OnDataChannelCreate) OnDataChannelCreate(*this, data);
    try {
        data.Connect();
    } catch (const EIdException& e) {
        throw EIdFTPDataConnectionFailed("Can not open the data connection to " + Target.Host +
                                         ":" + std::to_string(Target.Port) + ": " + e.what());
    }
    // A cancel while connecting found nothing to cut.
    if (FAbortRequested) throw EIdOperationCancelled("Transfer cancelled.");
}

void TIdFTP::AcceptActiveData(TIdTCPListener& Listener) {
    std::unique_ptr<TIdTCPConnection> accepted;
    try {
        // Only the server may connect: anyone else who finds the port could feed a download or
        // take an upload.
        accepted = Listener.Accept(Settings.AcceptTimeout > 0 ? Settings.AcceptTimeout : -1,
                                   &FAbortRequested, FControl->PeerAddress());
    } catch (const EIdAcceptTimeout&) {
        throw EIdFTPDataConnectionFailed("The server did not open the data connection.");
    }
    ConfigureDataChannel(*accepted);
    {
        std::lock_guard lock(FDataMutex);
        FDataChannel = std::move(accepted);
        FListener.reset();
    }
    if (FAbortRequested) throw EIdOperationCancelled("Transfer cancelled.");
    if (OnDataChannelCreate) OnDataChannelCreate(*this, *FDataChannel);
}

} // namespace quillon
