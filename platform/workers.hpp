// Worker processes on one listening socket, kept at their count: quiz-fcgi's
// --workers. POSIX only (fork), beside the stream server they run.
#pragma once

#include <functional>

namespace platform {

// Keeps count worker processes, each running serve() (its result is the
// process's exit status): one that ends for any reason (a crash, a kill) is
// replaced at once, while the listening socket stays open in this process,
// so that connections wait for the new worker and are never refused. When
// stop() turns true (this process asked to end; asked every 50 ms), each
// worker is asked to end
// (SIGTERM) and waited for; a worker also ends when this process dies.
// False when no worker could be started at all.
bool RunWorkers(int count, const std::function<int()>& serve, bool (*stop)());

}  // namespace platform
