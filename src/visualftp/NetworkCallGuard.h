#pragma once

// The rules for commands of a connection that runs on the GUI thread and processes the GUI's
// events while it waits for the network: every command states how it meets a running call, and
// only an admitted command can start one.

#include <functional>
#include <optional>

namespace quillon {

// How a command meets a network call that is already running.
enum class TCallPolicy {
    // Refused: the user's commands, which come back once the window is idle.
    RefusedWhileBusy,
    // Refused when it arrives from the events processed during the call; run inside the call
    // when the call's own body asks for it (the listing after a change of folder).
    JoinsRunningCall,
    // Cancels the running call and is carried out once the call has unwound (connect,
    // disconnect, closing the window, deleting the widget).
    CancelsRunningCall,
};

// What a cancelling command leaves for the end of the running call.
enum TDeferredRequest : unsigned {
    drDisconnect = 1u << 0,
    drConnect = 1u << 1,
    drClose = 1u << 2,
    drDelete = 1u << 3,
};

class TNetworkCallGuard {
  public:
    // Leave to run a command; only the guard grants it.
    class TAdmission {
      public:
        // Runs inside the call that is already running.
        bool Nested() const { return FNested; }

      private:
        friend class TNetworkCallGuard;
        explicit TAdmission(bool Nested) : FNested(Nested) {}
        bool FNested;
    };

    // A network call: the outermost one starts with no cancel pending and ends with every
    // abandoned wait forgotten.
    class TCall {
      public:
        TCall(TNetworkCallGuard& Guard, const TAdmission& Admission);
        ~TCall();
        TCall(const TCall&) = delete;
        TCall& operator=(const TCall&) = delete;
        bool Outermost() const { return FOutermost; }

      private:
        TNetworkCallGuard& FGuard;
        bool FOutermost;
    };

    // Events (or a modal dialog) processed while a call waits: commands that arrive meanwhile
    // must not start or join one. A nested scope does nothing.
    class TDispatch {
      public:
        explicit TDispatch(TNetworkCallGuard& Guard);
        ~TDispatch();
        TDispatch(const TDispatch&) = delete;
        TDispatch& operator=(const TDispatch&) = delete;
        // False for a nested scope: the events are already being processed.
        bool Entered() const { return FEntered; }

      private:
        TNetworkCallGuard& FGuard;
        bool FEntered;
    };

    // Stops the running transfer when the running call is abandoned.
    std::function<void()> OnAbandon;

    // Nothing when refused, or when the command was deferred (its Requests recorded and the
    // running call abandoned).
    std::optional<TAdmission> Admit(TCallPolicy Policy, unsigned Requests = 0);
    // Whether a granted admission still holds: a call that started since takes precedence.
    bool Holds(const TAdmission& Admission) const;

    bool Idle() const { return FDepth == 0 && !FDispatching; }
    bool InCall() const { return FDepth > 0; }
    bool Dispatching() const { return FDispatching; }

    // Every further wait of the running call is to fail, so that the call unwinds; Requests are
    // carried out afterwards.
    void Abandon(unsigned Requests);
    bool Abandoned() const { return FAbandoned; }
    // The requests left by cancelling commands, once; the owner carries them out.
    unsigned TakeRequests();

    // The user's cancel: the running transfer and the batch stop, the connection stays.
    void RequestCancel() { FCancelRequested = true; }
    void ClearCancelRequest() { FCancelRequested = false; }
    bool CancelRequested() const { return FCancelRequested; }

  private:
    int FDepth = 0;
    bool FDispatching = false;
    bool FAbandoned = false;
    bool FCancelRequested = false;
    unsigned FRequests = 0;
};

} // namespace quillon
