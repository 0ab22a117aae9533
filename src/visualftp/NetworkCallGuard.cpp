/*
 * Decides whether a command may run while a network call is still waiting, from a call depth, a
 * dispatching flag and a set of deferred request bits. Admit grants, refuses or defers; TCall and
 * TDispatch change the depth and the flag by scope, so they have to end in reverse order. Abandon
 * gathers the requests that TakeRequests hands over and clears.
 */
#include "visualftp/NetworkCallGuard.h"

namespace quillon {

std::optional<TNetworkCallGuard::TAdmission> TNetworkCallGuard::Admit(TCallPolicy Policy,
                                                                      unsigned Requests) {
    switch (Policy) {
    case TCallPolicy::RefusedWhileBusy:
        if (!Idle()) return std::nullopt;
        return TAdmission(false);
    case TCallPolicy::JoinsRunningCall:
        if (FDispatching) return std::nullopt;
        return TAdmission(FDepth > 0);
    case TCallPolicy::CancelsRunningCall:
        // Events processed outside a call leave nothing to unwind: the command runs.
        if (FDepth == 0) return TAdmission(false);
        Abandon(Requests);
        return std::nullopt;
    }
    return std::nullopt;
}

bool TNetworkCallGuard::Holds(const TAdmission& Admission) const {
    return Admission.Nested() ? FDepth > 0 && !FDispatching : Idle();
}

void TNetworkCallGuard::Abandon(unsigned Requests) {
    FRequests |= Requests;
    FAbandoned = true;
    if (OnAbandon) OnAbandon();
}

unsigned TNetworkCallGuard::TakeRequests() {
    const unsigned requests = FRequests;
    FRequests = 0;
    return requests;
}

TNetworkCallGuard::TCall::TCall(TNetworkCallGuard& Guard, const TAdmission& Admission)
    : FGuard(Guard), FOutermost(Guard.FDepth == 0) {
    (void)Admission;
    // Just the step from depth 0 to 1 clears an old cancel, so a nested call leaves standing a
    // cancel made during the outer one.
    if (FGuard.FDepth++ == 0) FGuard.FCancelRequested = false;
}

TNetworkCallGuard::TCall::~TCall() {
    if (--FGuard.FDepth == 0) FGuard.FAbandoned = false;
}

TNetworkCallGuard::TDispatch::TDispatch(TNetworkCallGuard& Guard)
    : FGuard(Guard), FEntered(!Guard.FDispatching) {
    FGuard.FDispatching = true;
}

TNetworkCallGuard::TDispatch::~TDispatch() {
    if (FEntered) FGuard.FDispatching = false;
}

} // namespace quillon
