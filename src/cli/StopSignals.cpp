#include "StopSignals.h"

#include <signal.h>

#include <csignal>

namespace mivora::cli {

namespace {

volatile std::sig_atomic_t g_stopSignal = 0;
CancelToken g_token;

extern "C" void RecordStopSignal(int signal) {
    // Only the first request counts; a second Ctrl-C must not abandon the
    // file being written, which would leave its temporary file behind.
    if (g_stopSignal == 0) g_stopSignal = signal;
    g_token.Cancel();
}

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

void InstallStopHandlers() {
    struct sigaction action = {};
    action.sa_handler = RecordStopSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : kStopSignals) sigaddset(&action.sa_mask, signal);
    action.sa_flags = SA_RESTART;
    for (const int signal : kStopSignals) sigaction(signal, &action, nullptr);
}

bool StopRequested() { return g_stopSignal != 0; }

const CancelToken& StopToken() { return g_token; }

int StopSignal() { return g_stopSignal; }

void EndByStopSignal() {
    const int signal = g_stopSignal;
    if (signal == 0) return;
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(signal);
}

}  // namespace mivora::cli
