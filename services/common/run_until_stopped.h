// Blocks the calling thread until SIGTERM or SIGINT arrives; the services run their work on
// their own thread meanwhile. Call before starting any thread so that they inherit the mask.
#pragma once

#include <csignal>
#include <pthread.h>

namespace tarvo::services {

inline sigset_t block_stop_signals()
{
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    return stop;
}

inline void wait_for_stop(const sigset_t& stop)
{
    int received = 0;
    sigwait(&stop, &received);
}

}  // namespace tarvo::services
