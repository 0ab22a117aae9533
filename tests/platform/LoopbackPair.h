#pragma once

// A connected pair of TCP connections on loopback, for tests of what goes over a socket. The
// listener's backlog completes the connect, so one thread suffices.

#include "platform/TcpClient.h"

#include <memory>
#include <string>

namespace quillon::test {

struct LoopbackPair {
    TIdTCPListener listener;
    TIdTCPConnection client;
    std::unique_ptr<TIdTCPConnection> server;
};

// TimeoutMs bounds the connect, the accept and both sides' reads.
inline std::unique_ptr<LoopbackPair> ConnectLoopbackPair(TIdIPVersion Version = Id_IPv4,
                                                         int TimeoutMs = 5000) {
    auto p = std::make_unique<LoopbackPair>();
    const std::string loopback = Version == Id_IPv6 ? "::1" : "127.0.0.1";
    p->listener.Bind(loopback, 0, 0, 0, Version);
    p->client.Host = loopback;
    p->client.Port = p->listener.BoundPort();
    p->client.IPVersion = Version;
    p->client.ReadTimeout = TimeoutMs;
    p->client.Connect();
    p->server = p->listener.Accept(TimeoutMs);
    p->server->ReadTimeout = TimeoutMs;
    return p;
}

} // namespace quillon::test
