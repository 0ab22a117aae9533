#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace quillon::test {

// A scripted FTP server on 127.0.0.1, port 0, running on its own thread. Each step expects one
// command line and answers it; every line the client sends is recorded so a test can assert the
// exact sequence. Nothing in it waits without bound: every wait gives up after a few seconds.
class FakeFtpServer {
  public:
    enum class Special {
        None,
        Pasv,
        PasvClosedPort,
        Epsv,
        Port,
        Silent,
        BlankFlood,
        Hangup,
        Endless
    };
    enum class Data { None, Send, SendAndHold, Receive, Drop, Stream };

    struct Step {
        std::string Command; // the expected line (ending in '*': a prefix); empty: greeting
        std::vector<std::string> Chunks; // raw reply bytes, written one chunk at a time
        Special Kind = Special::None;
        Data DataMode = Data::None;
        std::string Payload;
        std::string FinalReply; // raw bytes after the data exchange
        int DelayMs = 0;
        std::int64_t StreamBytes = -1; // Data::Stream: how many bytes of Payload repeated
        std::string StreamTail;        // Data::Stream: sent after those bytes
        std::string IntruderAddress;

        Step& SendsData(std::string payload);
        // Sends payload and keeps the data connection until the client closes it.
        Step& SendsDataAndHolds(std::string payload);
        Step& ReceivesData();
        Step& DropsData();
        // Sends pattern over and over until the client closes the data connection (or a long
        // while has passed), then the final reply.
        Step& SendsEndless(std::string pattern);
        // Sends bytes bytes of pattern repeated, then tail, then closes.
        Step& SendsRepeated(std::string pattern, std::int64_t bytes, std::string tail = {});
        // Active mode: before the data connection (if any), a connection from address reaches
        // the client's data port and sends a few bytes; IntruderClosed tells whether the client
        // then closed it.
        Step& IntrudesFrom(std::string address);
        Step& Then(const std::string& reply);
        Step& After(int ms);
    };

    // On 127.0.0.1, or on ::1 when ipv6.
    explicit FakeFtpServer(bool ipv6 = false);
    ~FakeFtpServer();
    FakeFtpServer(const FakeFtpServer&) = delete;
    FakeFtpServer& operator=(const FakeFtpServer&) = delete;

    int Port() const { return FPort; }

    // Replies are lines separated by '\n'; each goes out with CR LF.
    Step& Greet(const std::string& reply);
    Step& On(const std::string& command, const std::string& reply);
    // Reply bytes exactly as given, each chunk written separately.
    Step& OnRaw(const std::string& command, std::vector<std::string> chunks);
    // PASV / EPSV answered with a reply whose {p1}, {p2} and {port} name a data listener on
    // 127.0.0.1 (replyTemplate empty: the usual form).
    Step& OnPasv(const std::string& replyTemplate = {});
    Step& OnEpsv(const std::string& replyTemplate = {});
    // A PASV reply naming a port where nothing listens.
    Step& OnPasvClosedPort();
    // PORT or EPRT: the address is remembered for the data connection.
    Step& OnPort(const std::string& command, const std::string& reply = "200 Port command ok.");
    Step& OnSilent(const std::string& command);
    // Closes the control connection (and any data connection) without a reply.
    Step& OnHangup(const std::string& command);
    // Sends blank lines every few milliseconds until the client hangs up.
    Step& OnBlankFlood(const std::string& command);
    // Sends pattern on the control connection over and over until the client hangs up (or a long
    // while has passed).
    Step& OnEndless(const std::string& command, std::string pattern);

    // The usual greeting, USER/PASS, FEAT (with the given feature lines), TYPE I and SYST.
    void Login(const std::vector<std::string>& features = {"EPSV", "EPRT", "SIZE"});

    void Start();
    // Waits for the script and the client's hang-up (bounded), then stops.
    void Finish();

    std::vector<std::string> Expected() const;
    std::vector<std::string> Received() const;
    const std::string& Uploaded() const { return FUploaded; }
    bool IntruderClosed() const { return FIntruderClosed; }
    // Bytes sent by the endless and repeated steps so far.
    std::int64_t Streamed() const { return FStreamed; }
    static std::string Crlf(const std::string& lines);
    // Exact, or a prefix when the pattern ends in '*'.
    static bool CommandMatches(const std::string& line, const std::string& pattern);

  private:
    void Run();
    bool ReadLine(std::string& line, int timeoutMs);
    void WriteRaw(const std::string& bytes);
    int OpenData();
    int ConnectActive(const std::string& fromAddress);
    void Stream(int fd, const std::string& pattern, std::int64_t bytes);

    bool FIPv6 = false;
    int FListen = -1;
    int FPort = 0;
    int FControl = -1;
    int FDataListen = -1;
    std::string FActiveHost;
    int FActivePort = 0;
    std::string FBuffer;
    std::vector<Step> FSteps;
    std::vector<std::string> FReceived;
    std::string FUploaded;
    std::thread FThread;
    std::atomic<bool> FStop{false};
    std::atomic<bool> FIntruderClosed{false};
    std::atomic<std::int64_t> FStreamed{0};
};

} // namespace quillon::test
