#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace quillon {

// What the client of a session tells while it works; each may be empty. Called on the thread
// the session runs on.
struct TSessionEvents {
    // A line of the conversation with the server; Sent: the client's.
    std::function<void(bool Sent, const std::string& Line)> ProtocolLine;
    // A transfer or listing starts. Upload: from here. Size: the bytes it moves as far as known
    // before it starts (an upload's file, the size the server named for a download), else -1.
    std::function<void(bool Upload, std::int64_t Size)> TransferBegin;
    // The bytes it moved so far.
    std::function<void(std::int64_t Bytes)> TransferProgress;
    std::function<void()> TransferEnd;
};

// A session's client described without its protocol: the connection settings a window shows
// and sets, the events of its transfers and protocol log, and a cancel.
class ISessionClient {
  public:
    virtual ~ISessionClient() = default;

    virtual std::string Host() const = 0;
    virtual std::string UserName() const = 0;
    virtual std::string Password() const = 0;
    virtual void SetPassword(const std::string& Password) = 0;
    // How the client names itself to a server that asks; the host's own name stays.
    virtual void NameClientIfUnnamed(const std::string& Name, const std::string& Version,
                                     const std::string& Platform) = 0;
    // Binary transfers, or text ones with the line ends converted.
    virtual bool Binary() const = 0;
    // Told to the server at once when connected; raises the client's error when refused.
    virtual void SetBinary(bool Binary) = 0;
    // Listings include names starting with ".".
    virtual void SetListHiddenFiles(bool Value) = 0;

    virtual void SetEvents(TSessionEvents Events) = 0;

    // A transfer or listing is running on the connection.
    virtual bool TransferInProgress() const = 0;
    // Cancels it, from its own thread (its events, the network wait) or any other: it ends at
    // its next wait, failing as cancelled, and the connection stays open.
    virtual void CancelTransfer() = 0;
};

} // namespace quillon
