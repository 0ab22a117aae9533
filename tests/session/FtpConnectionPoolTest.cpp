// The pool of extra connections against the fake site, which serves each connection on a thread
// of its own and can refuse sessions past a number: the limit it learns and keeps for the session,
// stopping every connection from another thread, and the tags of the protocol lines.

#include "SessionTestSupport.h"

#include "session/FtpConnectionPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

using namespace quillon;
using namespace quillon::test;

namespace {

using namespace std::chrono_literals;
using TOpened = TFtpConnectionPool::TOpened;

// Gives the pool tests settings whose limit can be shared between pools, a way to open a
// connection and check the outcome in one call, and a wait for the site to let its sessions go.
class ConnectionPool : public SessionFixture {
  protected:
    // A pool whose clients are clones of the fixture's, as the queue's and the batches' are.
    TFtpConnectionPool::TSettings Settings(std::shared_ptr<TFtpConnectionLimit> Shared = {}) {
        TFtpConnectionPool::TSettings settings;
        // Pools given the same pointer work from one learnt limit. A pool given none still has a
        // limit of its own, with nothing learnt yet.
        settings.Limit = std::move(Shared);
        return settings;
    }
    // Makes and opens the connection, then hands its ownership to the test. The check is an
    // EXPECT, so a wrong outcome is recorded and the connection is returned all the same.
    std::unique_ptr<TFtpPooledConnection> Opened(TFtpConnectionPool& Pool, int Number,
                                                 TOpened Expected, TLogger* Log = nullptr) {
        auto connection = Pool.Make(Ftp, Number, Log ? Log : &Logger);
        const auto opened = Pool.Open(*connection);
        EXPECT_EQ(int(opened.State), int(Expected))
            << "connection " << Number << ": " << testing::PrintToString(opened.Failure);
        return connection;
    }
    // The site's count falls on its own threads, some time after a client closes, so this polls
    // for up to 2000 times 5 ms, about ten seconds. The ASSERT leaves this helper only; the
    // calling test goes on.
    void WaitUntilTheSiteServesNone() {
        for (int polls = 0; Site.OpenSessions() > 0 && polls < 2000; ++polls)
            std::this_thread::sleep_for(5ms);
        ASSERT_EQ(Site.OpenSessions(), 0);
    }
};

TEST_F(ConnectionPool, LearnsTheServersLimitAndNeverAsksForMoreInTheSession) {
    Site.MaxSessions = 2;
    const auto session = std::make_shared<TFtpConnectionLimit>();
    TFtpConnectionPool pool(Settings(session));
    EXPECT_EQ(pool.Allowed(3), 3) << "nothing learnt yet";

    // Both must stay in scope: the third login is refused because these two sessions are still
    // open.
    auto first = Opened(pool, 1, TOpened::Ready);
    auto second = Opened(pool, 2, TOpened::Ready);
    auto third = pool.Make(Ftp, 3, &Logger);
    const auto refused = pool.Open(*third);
    ASSERT_EQ(int(refused.State), int(TOpened::Refused));
    EXPECT_EQ(refused.Failure.ReplyCode, 421);
    EXPECT_TRUE(refused.FirstRefusal) << "the one refusal to warn about";
    // Two connections were open when the third was turned away, so the limit learnt is 2, and a
    // wish for 3 is cut to 2 from here on.
    EXPECT_EQ(refused.Allowed, 2);
    EXPECT_EQ(session->Sessions(), 2);
    EXPECT_EQ(pool.Allowed(3), 2);
    EXPECT_EQ(Site.RefusedSessions(), 1);

    // Closed and opened again, later in the session: the third is not asked for.
    first->Close(true);
    second->Close(true);
    // Without this wait the site could still count the old sessions and refuse one of the two
    // reopened below, which would spoil the count of refusals.
    WaitUntilTheSiteServesNone();
    first = Opened(pool, 1, TOpened::Ready);
    second = Opened(pool, 2, TOpened::Ready);
    // The pool answers from the learnt limit: the result is Refused as before, yet the site's
    // count of refusals stays at 1.
    const auto again = pool.Open(*third);
    EXPECT_EQ(int(again.State), int(TOpened::Refused));
    EXPECT_FALSE(again.FirstRefusal) << "told once in the session";
    EXPECT_EQ(Site.RefusedSessions(), 1) << "a third login tried again";
    EXPECT_EQ(Site.PeakSessions(), 2);

    // Another pool of the same session, beside a first connection of its own (a batch's): the
    // two sessions hold one of its connections.
    TFtpConnectionPool::TSettings beside = Settings(session);
    // One connection outside the pool counts against the same limit: 2 learnt less 1 beside leaves
    // 1, though 3 are asked for.
    beside.Beside = 1;
    EXPECT_EQ(TFtpConnectionPool(std::move(beside)).Allowed(3), 1);
    // A new session starts afresh.
    EXPECT_EQ(TFtpConnectionPool(Settings()).Allowed(3), 3);
}

TEST_F(ConnectionPool, RefusalOfTheOnlySessionTeachesALimitOnlyBesideAFirstConnection) {
    // The refusal comes as the greeting, so no connection gets as far as logging in.
    Site.Greeting = "421 Too many connections (1) from this IP";
    TFtpConnectionPool alone(Settings());
    auto connection = alone.Make(Ftp, 1, &Logger);
    const auto refused = alone.Open(*connection);
    EXPECT_EQ(int(refused.State), int(TOpened::Refused));
    // With no other session open, the refusal says nothing about how many would fit, so the limit
    // stays Unknown instead of becoming 0.
    EXPECT_EQ(refused.Allowed, TFtpConnectionLimit::Unknown) << "the server takes none of them";
    EXPECT_EQ(alone.Limit()->Sessions(), TFtpConnectionLimit::Unknown);

    // These settings share no limit with the pool above, so this one also starts with nothing
    // learnt.
    TFtpConnectionPool::TSettings settings = Settings();
    settings.Beside = 1;
    TFtpConnectionPool beside(std::move(settings));
    auto extra = beside.Make(Ftp, 2, &Logger);
    const auto learnt = beside.Open(*extra);
    EXPECT_EQ(int(learnt.State), int(TOpened::Refused));
    EXPECT_TRUE(learnt.FirstRefusal);
    // Here the one connection beside the pool is known to be up, so the server's limit is taken as
    // 1, and 1 less that connection leaves 0 for the pool.
    EXPECT_EQ(learnt.Allowed, 0) << "the first connection is all the server takes";
    EXPECT_EQ(beside.Allowed(3), 0);
}

TEST_F(ConnectionPool, StopAllEndsEveryTransferAndEveryLoginAfterIt) {
    for (const char* name : {"/a", "/b"})
        Site.AddFile(name, std::string(100000, name[1]));
    // Holding both files keeps the transfers from finishing by themselves before StopAll is
    // called.
    Site.HeldFiles = {"/a", "/b"};
    TFtpConnectionPool pool(Settings());
    std::vector<std::unique_ptr<TFtpPooledConnection>> connections;
    // A logger each: the fixture's records from one thread only.
    TLogger firstLog(&Owner), secondLog(&Owner);
    TLogger* loggers[] = {&firstLog, &secondLog};
    std::atomic<int> moving{0};
    for (int number = 1; number <= 2; ++number) {
        connections.push_back(Opened(pool, number, TOpened::Ready, loggers[number - 1]));
        // Progress is reported many times per transfer, but each connection may add only 1 to
        // moving. The flag is shared because the handler outlives this turn of the loop.
        auto counted = std::make_shared<bool>(false);
        connections.back()->Ftp().OnWork = [&moving, counted](TIdFTP&, TIdWorkMode,
                                                              std::int64_t Count) {
            if (Count > 0 && !*counted) {
                *counted = true;
                ++moving;
            }
        };
    }
    // Sized before the threads start, so each thread writes its own element and nothing is
    // reallocated. The results start at -1 to tell a call that never returned from a failed one,
    // which gives 0.
    std::vector<TFtpFailure> failures(2);
    std::vector<int> results(2, -1);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < 2; ++i)
        threads.emplace_back([&, i] {
            const std::string name = i == 0 ? "/a" : "/b";
            TFtpConnection& connection = connections[i]->Connection();
            results[i] = connection.GetFile(name, Local / name.substr(1), -1);
            failures[i] = connection.LastFailure();
        });
    for (int polls = 0; moving < 2 && polls < 4000; ++polls)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(moving.load(), 2) << "both transfers under way";

    // Called from the test's thread while both transfers run on theirs; the joins return only once
    // both GetFile calls have ended.
    pool.StopAll();
    for (auto& thread : threads)
        thread.join();
    // Must follow the joins: released sooner, the site could send the rest, and the transfers
    // might end by completing.
    Site.Release();
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(results[i], 0) << i;
        EXPECT_EQ(failures[i].Kind, TFtpFailure::fkCancelled)
            << testing::PrintToString(failures[i]);
        EXPECT_TRUE(connections[i]->Stopped());
    }
    const int logins = Site.PeakSessions();
    // The stop also holds for a connection made after it: number 3 gets Stopped from Open, and the
    // site's peak does not move.
    auto late = pool.Make(Ftp, 3, &Logger);
    EXPECT_EQ(int(pool.Open(*late).State), int(TOpened::Stopped));
    EXPECT_EQ(Site.PeakSessions(), logins);
}

struct TagCase {
    const char* Name;
    // When true, the tagged text carries > for a sent line or < for a received one after the
    // number; when false, the number alone.
    bool DirectionInText;
    const char* Sent;     // the login's first command
    const char* Received; // the greeting
};
// GoogleTest finds this by argument lookup and prints a failing row by its name instead of its
// bytes.
void PrintTo(const TagCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class TaggedLines : public ConnectionPool, public testing::WithParamInterface<TagCase> {};

TEST_P(TaggedLines, NameTheirConnection) {
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> lines; // as sent or received, tagged
    TFtpConnectionPool::TSettings settings = Settings();
    settings.DirectionInText = GetParam().DirectionInText;
    // The handler holds references to mutex and lines, so both are declared before the pool and
    // outlive it.
    settings.Lines = [&](TFtpPooledConnection& Connection, TIdFTPLogDirection,
                         const std::string& Line, const std::string& Tagged) {
        EXPECT_EQ(Connection.Number(), 7);
        std::lock_guard lock(mutex);
        lines.emplace_back(Line, Tagged);
    };
    TFtpConnectionPool pool(std::move(settings));
    // Number 7 for the pool's first connection shows that the tag uses the number given to Make,
    // not a count of connections.
    auto connection = Opened(pool, 7, TOpened::Ready);
    connection->Close(true);
    // An ASSERT, because the first two elements are read next.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0],
              std::make_pair(std::string("220 Fake FTP ready"), std::string(GetParam().Received)));
    EXPECT_EQ(lines[1],
              std::make_pair(std::string("USER anonymous"), std::string(GetParam().Sent)));
    // Searching backwards from position 0 can match only at the start, so this tests the prefix:
    // the last line logged, after the close, still has its tag.
    EXPECT_EQ(lines.back().second.rfind("[7] ", 0), 0u) << lines.back().second;
}

// The row's name becomes part of the test's name, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    ConnectionPool, TaggedLines,
    testing::Values(TagCase{"ForAClientLog", false, "[7] USER anonymous", "[7] 220 Fake FTP ready"},
                    TagCase{"ForAPlainLog", true, "[7] > USER anonymous",
                            "[7] < 220 Fake FTP ready"}),
    [](const testing::TestParamInfo<TagCase>& Info) { return std::string(Info.param.Name); });

} // namespace
