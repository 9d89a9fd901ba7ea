// Signals that end a call: SIGHUP (the caller hung up), SIGTERM (the BBS
// ends the door). Handlers only note them; the door acts at its next step.
#pragma once

namespace platform {

/// Installs the handlers and ignores SIGPIPE.
void installSignalHandlers();
/// A descriptor that becomes readable when a signal arrives (for poll()).
int signalWakeFd();
/// Records a hang-up found otherwise than by SIGHUP (the local terminal gone).
void noteHangup();
/// Whether SIGHUP has arrived.
bool hangupSignalled();
/// Whether SIGTERM (or SIGINT) has arrived.
bool terminateSignalled();

}  // namespace platform
