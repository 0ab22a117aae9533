// The rules for commands that meet a running network call: each policy in each state of the
// connection, and what a cancelling command leaves for the end of the call.

#include "visualftp/NetworkCallGuard.h"

#include <gtest/gtest.h>

#include <optional>

using namespace quillon;

namespace {

// Idle has only an unused admission. The other three states run one outermost TCall;
// EventsDuringCall puts a TDispatch on top of it, NestedCall a second TCall.
enum class TState { Idle, InCall, EventsDuringCall, NestedCall };
// Refused and Deferred both come back from Admit as an empty result; the test tells them apart by
// Abandoned(), which is true only after a cancelling command.
enum class TOutcome { NewCall, Nested, Refused, Deferred };

struct GuardCase {
    const char* Name;
    TState State;
    TCallPolicy Policy;
    TOutcome Expected;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case name in its
// messages instead of the raw bytes of the struct.
void PrintTo(const GuardCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class NetworkCallGuardPolicy : public ::testing::TestWithParam<GuardCase> {};

TEST_P(NetworkCallGuardPolicy, AdmitsRefusesOrDefers) {
    const GuardCase& c = GetParam();
    TNetworkCallGuard guard;
    int abandons = 0;
    guard.OnAbandon = [&] { ++abandons; };
    // In the Idle state this admission is never turned into a call, so UserCommandWhenIdle also
    // shows that holding an admission does not make the guard busy.
    const auto first = guard.Admit(TCallPolicy::RefusedWhileBusy);
    ASSERT_TRUE(first);
    // Optionals let each state open just the scopes it needs and let the test close them in a
    // fixed order further down.
    std::optional<TNetworkCallGuard::TCall> call;
    std::optional<TNetworkCallGuard::TCall> inner;
    std::optional<TNetworkCallGuard::TDispatch> events;
    if (c.State != TState::Idle) call.emplace(guard, *first);
    if (c.State == TState::EventsDuringCall) events.emplace(guard);
    if (c.State == TState::NestedCall) {
        const auto nested = guard.Admit(TCallPolicy::JoinsRunningCall);
        ASSERT_TRUE(nested && nested->Nested());
        inner.emplace(guard, *nested);
        EXPECT_FALSE(inner->Outermost());
    }

    // drDisconnect goes along with every policy on purpose: TakeRequests below must return it for
    // the deferred cases and 0 for all others.
    const auto admitted = guard.Admit(c.Policy, drDisconnect);
    TOutcome outcome = TOutcome::Refused;
    if (admitted)
        outcome = admitted->Nested() ? TOutcome::Nested : TOutcome::NewCall;
    else if (guard.Abandoned())
        outcome = TOutcome::Deferred;
    EXPECT_EQ(outcome, c.Expected);
    // The abandon callback is counted while the call is still open, so a deferred command stops
    // the transfer at once and leaves only its request for later.
    EXPECT_EQ(abandons, c.Expected == TOutcome::Deferred ? 1 : 0) << "the transfer is stopped";
    if (admitted) {
        EXPECT_TRUE(guard.Holds(*admitted));
    }

    // The scopes end innermost first, the reverse of how they were opened; resetting an empty
    // optional does nothing, so the same lines serve every state.
    inner.reset();
    events.reset();
    call.reset();
    EXPECT_TRUE(guard.Idle());
    EXPECT_FALSE(guard.Abandoned()) << "the next call starts afresh";
    EXPECT_EQ(guard.TakeRequests(), c.Expected == TOutcome::Deferred ? drDisconnect : 0u);
    EXPECT_EQ(guard.TakeRequests(), 0u) << "requests are carried out once";
}

INSTANTIATE_TEST_SUITE_P(
    Table, NetworkCallGuardPolicy,
    ::testing::Values(
        GuardCase{"UserCommandWhenIdle", TState::Idle, TCallPolicy::RefusedWhileBusy,
                  TOutcome::NewCall},
        GuardCase{"UserCommandDuringCall", TState::InCall, TCallPolicy::RefusedWhileBusy,
                  TOutcome::Refused},
        GuardCase{"UserCommandFromEventsOfCall", TState::EventsDuringCall,
                  TCallPolicy::RefusedWhileBusy, TOutcome::Refused},
        GuardCase{"ListingWhenIdle", TState::Idle, TCallPolicy::JoinsRunningCall,
                  TOutcome::NewCall},
        GuardCase{"ListingAskedByTheCall", TState::InCall, TCallPolicy::JoinsRunningCall,
                  TOutcome::Nested},
        GuardCase{"ListingAskedByANestedCall", TState::NestedCall,
                  TCallPolicy::JoinsRunningCall, TOutcome::Nested},
        GuardCase{"ListingFromEventsOfCall", TState::EventsDuringCall,
                  TCallPolicy::JoinsRunningCall, TOutcome::Refused},
        GuardCase{"DisconnectWhenIdle", TState::Idle, TCallPolicy::CancelsRunningCall,
                  TOutcome::NewCall},
        GuardCase{"DisconnectFromEventsOfCall", TState::EventsDuringCall,
                  TCallPolicy::CancelsRunningCall, TOutcome::Deferred},
        GuardCase{"DisconnectDuringNestedCall", TState::NestedCall,
                  TCallPolicy::CancelsRunningCall, TOutcome::Deferred}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Both admissions are granted because neither has started a call yet. The call then starts from
// the second one, and Holds must report the first as no longer good.
TEST(NetworkCallGuard, AdmissionGrantedBeforeADialogGivesWayToACallThatStartedMeanwhile) {
    TNetworkCallGuard guard;
    const auto mine = guard.Admit(TCallPolicy::RefusedWhileBusy);
    ASSERT_TRUE(mine);
    const auto other = guard.Admit(TCallPolicy::RefusedWhileBusy);
    const TNetworkCallGuard::TCall call(guard, *other);
    EXPECT_FALSE(guard.Holds(*mine));
}

TEST(NetworkCallGuard, CancelOfTheUserLastsForTheCallOnly) {
    TNetworkCallGuard guard;
    const auto admitted = guard.Admit(TCallPolicy::RefusedWhileBusy);
    {
        const TNetworkCallGuard::TCall call(guard, *admitted);
        guard.RequestCancel();
        EXPECT_TRUE(guard.CancelRequested());
    }
    EXPECT_TRUE(guard.CancelRequested()) << "the command's end still reads it";
    // Admit runs before the constructor of the call, so this also shows that a cancel left over
    // from an ended call does not block a new admission.
    const TNetworkCallGuard::TCall next(guard, *guard.Admit(TCallPolicy::RefusedWhileBusy));
    EXPECT_FALSE(guard.CancelRequested()) << "a new call starts without it";
}

// The requests are flags joined by OR. Both commands ask for drDisconnect, which appears once in
// the sum next to drConnect and drClose.
TEST(NetworkCallGuard, RequestsOfSeveralCancellingCommandsAddUp) {
    TNetworkCallGuard guard;
    {
        const TNetworkCallGuard::TCall call(guard, *guard.Admit(TCallPolicy::RefusedWhileBusy));
        EXPECT_FALSE(guard.Admit(TCallPolicy::CancelsRunningCall, drConnect | drDisconnect));
        EXPECT_FALSE(guard.Admit(TCallPolicy::CancelsRunningCall, drClose | drDisconnect));
    }
    EXPECT_EQ(guard.TakeRequests(), unsigned(drConnect | drDisconnect | drClose));
}

} // namespace
