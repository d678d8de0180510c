// Ctrl-C (and the other polite stop requests: SIGTERM, and SIGHUP when an
// ssh session or terminal goes away) stop a run after the file in progress,
// the way the Cancel button does. The handler records the signal and
// cancels the run's token, which the run reads after every file.
#pragma once

#include "batch/CancelToken.h"

namespace mivora::cli {

// Installs the handler for SIGINT, SIGTERM and SIGHUP. System calls that a
// signal interrupts are restarted (SA_RESTART), so the file being written is
// finished normally.
void InstallStopHandlers();

// True once one of the signals has arrived.
bool StopRequested();

// Cancelled once one of the signals has arrived: the run's token.
const CancelToken& StopToken();

// The signal that asked to stop (0 when none).
int StopSignal();

// Ends the process by the signal that asked to stop, with its default action,
// so that the parent sees the program was interrupted (a shell reports
// status 128 + signal, 130 for Ctrl-C, and a script running it stops too).
// Returns only when no signal arrived.
void EndByStopSignal();

}  // namespace mivora::cli
