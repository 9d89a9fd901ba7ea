// Signals that end a call: SIGHUP (the caller hung up), SIGTERM (the BBS
// ends the door). Handlers only note them; the door acts at its next step.
// The same wake-up that a signal sets off also serves the door's deadlines.
#pragma once

#include <cstdint>

namespace platform {

/// Installs the handlers and ignores SIGPIPE.
void installSignalHandlers();
/// Sets a signal's disposition: SIG_IGN, SIG_DFL or a handler, with nothing else blocked meanwhile.
void setDisposition(int sig, void (*handler)(int));
/// A descriptor that becomes readable when a signal arrives, and stays so, or when the time set
/// by wakeUpAfter() has come (for poll(), beside a wait's own descriptors).
int signalWakeFd();
/// Lets the wake-up come once delayMs from now, in place of poll()'s own timeout: set once for a
/// deadline, it is not set again while the waits that follow name the same moment. False where
/// there is no wake-up or a signal has come: the wait then keeps its own timeout.
bool wakeUpAfter(std::int64_t delayMs);
/// Takes back the time set by wakeUpAfter(), for a wait without a deadline.
void cancelWakeUp();
/// To be told what poll() saw of the wake-up: one that came for its time is taken, so that the
/// next wait sleeps again; one for a signal stays.
void wakeUpSeen(short revents);
/// Records a hang-up found otherwise than by SIGHUP (the local terminal gone).
void noteHangup();
/// Whether SIGHUP has arrived.
bool hangupSignalled();
/// Whether SIGTERM (or SIGINT) has arrived.
bool terminateSignalled();

}  // namespace platform
