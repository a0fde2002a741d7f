// The connection server of quiz-fcgi on Linux: one epoll set shared by the
// process's serving threads, every socket non-blocking.
//
// Each connection is watched one-shot: an event hands it to exactly one
// thread, which reads, serves and writes without holding any lock, then
// watches it again. So any free thread takes any ready connection, and a
// request on a kept connection never waits for one thread that happens to
// be busy (or has lost its core) while another is free. The table of
// connections, the listener and the sweep of deadlines are shared under
// one mutex, held only for bookkeeping, never across a read, a write or a
// request.
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/platform.hpp"
#include "platform/stream_server.hpp"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int WaitMilliseconds = 500;
constexpr std::size_t ReadBytes = std::size_t{64} * 1024;
// A burst of new connections is taken this many at a time, so that other
// work (and other processes) is not kept waiting behind it.
constexpr int AcceptBatch = 32;
// The listener's mark in an event. A connection's is its serial and its
// descriptor, which is never all ones.
constexpr std::uint64_t ListenerMark = ~std::uint64_t{0};

// Exclusive: when several processes serve the socket, a connection wakes
// one of them, not all.
bool WatchListener(int epoll, int listening) {
    epoll_event event{};
    event.events = EPOLLIN | EPOLLEXCLUSIVE;
    event.data.u64 = ListenerMark;
    return epoll_ctl(epoll, EPOLL_CTL_ADD, listening, &event) == 0;
}

Clock::time_point After(int seconds) {
    return Clock::now() + std::chrono::seconds(seconds);
}

struct Connection {
    Session Peer;
    std::string Output;
    std::size_t Written = 0;
    SessionState State = SessionState::Waiting;
    Clock::time_point Deadline;
    // Tells this connection from an earlier one on the same descriptor, so
    // that an event taken just before that one was dropped is not mistaken
    // for this one's.
    std::uint32_t Serial = 0;
    // A thread is serving it: the sweep and the search for room leave it
    // alone, and only that thread touches the fields below.
    bool Busy = false;
    // Reading paused while too much output waits.
    bool Reading = true;
    bool WantsWrite = false;
    // The answer is out and the write side shut: what comes is dropped.
    bool Draining = false;
    std::size_t Drained = 0;
};

std::uint64_t MarkOf(int descriptor, std::uint32_t serial) {
    return (std::uint64_t{serial} << 32U) | static_cast<std::uint32_t>(descriptor);
}

int DescriptorOf(std::uint64_t mark) {
    return static_cast<int>(static_cast<std::uint32_t>(mark));
}

class Server {
public:
    Server(int listening, int epoll, const StreamLimits& limits,
           const std::function<Session()>& open_session)
        : Listening(listening), Epoll(epoll), Limits(limits), OpenSession(open_session) {}
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    Server(Server&&) = delete;
    Server& operator=(Server&&) = delete;
    // Runs after every thread has ended.
    ~Server() {
        for (auto& [descriptor, connection] : Connections) {
            // Whatever can still go out without waiting.
            if (connection.Written < connection.Output.size()) {
                (void)write(descriptor, connection.Output.data() + connection.Written,
                            connection.Output.size() - connection.Written);
            }
            close(descriptor);
        }
    }

    // One serving thread's loop; every thread runs it on the same set, and
    // all end when one finds waiting (or the listener) failed: HasFailed.
    void Run(bool (*stop)()) {
        std::string buffer(ReadBytes, '\0');
        while (!stop() && !Failed) {
            // One event at a time: a thread that took several would keep
            // the later ones waiting while it serves the first, though
            // another thread may be free.
            epoll_event event{};
            const int count = epoll_wait(Epoll, &event, 1, WaitMilliseconds);
            if (count < 0 && errno != EINTR) {
                WriteStandardError("quiz-fcgi: waiting for connections failed\n");
                Failed = true;
                return;
            }
            if (count == 1 && event.data.u64 == ListenerMark) {
                const std::lock_guard<std::mutex> guard(Lock);
                if (!Accept()) {
                    Failed = true;
                    return;
                }
            } else if (count == 1) {
                Serve(event, buffer);
            }
            Sweep();
        }
    }

    bool HasFailed() const { return Failed; }

private:
    int Listening;
    int Epoll;
    StreamLimits Limits;
    const std::function<Session()>& OpenSession;
    // Guards everything below, and each connection's Busy, Deadline and
    // watch while it is not busy.
    std::mutex Lock;
    // Nodes stay put as others come and go: a busy thread keeps its
    // connection by reference without the lock.
    std::unordered_map<int, Connection> Connections;
    std::uint32_t NextSerial = 0;
    bool ListenerPaused = false;
    // When the next sweep is due, in the clock's ticks: read without the
    // lock, so that a thread passing by takes the lock only when it is due.
    std::atomic<Clock::rep> NextSweep{Clock::now().time_since_epoch().count()};
    // Set by a thread whose waiting failed: the others end too.
    std::atomic<bool> Failed{false};

    // Called with the lock held, so that a connection dropped meanwhile
    // (and its descriptor reused) is never watched under a stale mark.
    void Watch(int descriptor, const Connection& connection, int operation) const {
        epoll_event event{};
        event.events = EPOLLONESHOT | (connection.Reading ? EPOLLIN : 0U) |
                       (connection.WantsWrite ? EPOLLOUT : 0U);
        event.data.u64 = MarkOf(descriptor, connection.Serial);
        (void)epoll_ctl(Epoll, operation, descriptor, &event);
    }

    void PauseListener(bool paused) {
        if (paused == ListenerPaused) {
            return;
        }
        ListenerPaused = paused;
        // An exclusive wait cannot be modified, only removed and added.
        if (paused) {
            (void)epoll_ctl(Epoll, EPOLL_CTL_DEL, Listening, nullptr);
        } else {
            (void)WatchListener(Epoll, Listening);
        }
    }

    // Room for one more connection: an idle kept one gives way (the oldest
    // by its deadline) rather than a new request wait. False when every
    // connection is busy. With the lock held.
    bool MakeRoom() {
        if (Connections.size() < Limits.MaxConnections) {
            return true;
        }
        const auto idle = [](const auto& entry) {
            const Connection& connection = entry.second;
            return !connection.Busy && connection.State == SessionState::Idle &&
                   !connection.WantsWrite;
        };
        const auto oldest = std::min_element(Connections.begin(), Connections.end(),
                                             [&idle](const auto& one, const auto& other) {
                                                 if (idle(one) != idle(other)) {
                                                     return idle(one);
                                                 }
                                                 return one.second.Deadline < other.second.Deadline;
                                             });
        if (oldest == Connections.end() || !idle(*oldest)) {
            return false;
        }
        Drop(oldest->first);
        return true;
    }

    // With the lock held. False when the listener failed.
    bool Accept() {
        for (int k = 0; k < AcceptBatch; ++k) {
            if (!MakeRoom()) {
                PauseListener(true);
                return true;
            }
            const int descriptor =
                accept4(Listening, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (descriptor < 0) {
                // Gone to another process or thread, or a connection that
                // was reset while queued: nothing to do. Out of
                // descriptors: the connection stays queued for a process
                // that has room.
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    return true;
                }
                return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ||
                       errno == ECONNABORTED || errno == EPROTO;
            }
            Connection& connection = Connections[descriptor];
            connection.Peer = OpenSession();
            connection.Deadline = After(Limits.ReadSeconds);
            connection.Serial = ++NextSerial;
            Watch(descriptor, connection, EPOLL_CTL_ADD);
        }
        return true;
    }

    // With the lock held.
    void Drop(int descriptor) {
        (void)epoll_ctl(Epoll, EPOLL_CTL_DEL, descriptor, nullptr);
        close(descriptor);
        Connections.erase(descriptor);
        PauseListener(false);
    }

    // The connection an event names, now this thread's (busy); null when it
    // was dropped since.
    Connection* Take(std::uint64_t mark) {
        const std::lock_guard<std::mutex> guard(Lock);
        const int descriptor = DescriptorOf(mark);
        const auto found = Connections.find(descriptor);
        if (found == Connections.end() || MarkOf(descriptor, found->second.Serial) != mark ||
            found->second.Busy) {
            return nullptr;
        }
        found->second.Busy = true;
        return &found->second;
    }

    void Serve(const epoll_event& event, std::string& buffer) {
        Connection* const connection = Take(event.data.u64);
        if (connection == nullptr) {
            return;
        }
        const int descriptor = DescriptorOf(event.data.u64);
        bool keep = true;
        // A hang-up while only writing is watched for ends with a failed
        // write, never with the event coming back for ever.
        const bool broken = (event.events & (EPOLLHUP | EPOLLERR)) != 0U;
        if ((event.events & EPOLLOUT) != 0U || (broken && !connection->Reading)) {
            keep = Flush(descriptor, *connection);
        }
        if (keep && (event.events & (EPOLLIN | EPOLLHUP | EPOLLERR)) != 0U && connection->Reading) {
            keep = Read(descriptor, *connection, buffer);
        }
        const std::lock_guard<std::mutex> guard(Lock);
        connection->Busy = false;
        if (keep) {
            Watch(descriptor, *connection, EPOLL_CTL_MOD);
        } else {
            Drop(descriptor);
        }
    }

    // False when the connection is to be dropped.
    bool Read(int descriptor, Connection& connection, std::string& buffer) const {
        const ssize_t count = recv(descriptor, buffer.data(), buffer.size(), 0);
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            return true;
        }
        if (count <= 0) {
            // The client has gone (or shut its side): what is owed to it
            // goes out if it can, then the connection ends.
            if (connection.Draining || connection.Written == connection.Output.size()) {
                return false;
            }
            connection.State = SessionState::Ended;
            connection.Reading = false;
            return true;
        }
        const auto bytes = static_cast<std::size_t>(count);
        if (connection.Draining) {
            connection.Drained += bytes;
            return connection.Drained <= Limits.MaxDrainBytes;
        }
        connection.State =
            connection.Peer.Received(std::string_view(buffer.data(), bytes), connection.Output);
        connection.Deadline =
            After(connection.State == SessionState::Idle ? Limits.IdleSeconds : Limits.ReadSeconds);
        if (connection.State == SessionState::Ended) {
            connection.Reading = false;
        }
        return Flush(descriptor, connection);
    }

    // Writes what waits and notes what to watch for next; false when the
    // connection is to be dropped.
    bool Flush(int descriptor, Connection& connection) const {
        while (connection.Written < connection.Output.size()) {
            // write, not send: a closed connection is a failed write, since
            // the process ignores SIGPIPE (PrepareProcess), and the bytes
            // show in the process's I/O counts like any other output.
            const ssize_t count = write(descriptor, connection.Output.data() + connection.Written,
                                        connection.Output.size() - connection.Written);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                break;
            }
            if (count <= 0) {
                return false;
            }
            connection.Written += static_cast<std::size_t>(count);
            connection.Deadline = After(Limits.WriteSeconds);
        }
        const bool pending = connection.Written < connection.Output.size();
        if (!pending) {
            connection.Output.clear();
            connection.Written = 0;
            if (connection.State == SessionState::Ended && !connection.Draining) {
                // Answered and done: the write side is shut so that the
                // client sees the end, and what it still sends is dropped
                // until it closes.
                (void)shutdown(descriptor, SHUT_WR);
                connection.Draining = true;
                connection.Deadline = After(Limits.ReadSeconds);
            }
        } else if (connection.Written > Limits.MaxPendingOutput) {
            connection.Output.erase(0, connection.Written);
            connection.Written = 0;
        }
        connection.Reading =
            connection.Draining ||
            (connection.State != SessionState::Ended &&
             connection.Output.size() - connection.Written <= Limits.MaxPendingOutput);
        connection.WantsWrite = pending;
        return true;
    }

    // Drops the connections past their deadlines, at most four times a
    // second, by whichever thread comes by.
    void Sweep() {
        const Clock::time_point now = Clock::now();
        Clock::rep due = NextSweep.load(std::memory_order_relaxed);
        const Clock::time_point next = now + std::chrono::milliseconds(WaitMilliseconds / 2);
        // One thread of those passing by sweeps; the others go on.
        if (now.time_since_epoch().count() < due ||
            !NextSweep.compare_exchange_strong(due, next.time_since_epoch().count(),
                                               std::memory_order_relaxed)) {
            return;
        }
        const std::lock_guard<std::mutex> guard(Lock);
        std::vector<int> late;
        for (const auto& [descriptor, connection] : Connections) {
            if (!connection.Busy && connection.Deadline <= now) {
                late.push_back(descriptor);
            }
        }
        for (const int descriptor : late) {
            Drop(descriptor);
        }
    }
};

}  // namespace

bool IsListeningSocket(int descriptor) {
    int listening = 0;
    socklen_t size = sizeof listening;
    return getsockopt(descriptor, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 &&
           listening != 0;
}

bool ServeStreams(int listening, const StreamLimits& limits,
                  const std::function<Session()>& open_session, bool (*stop)()) {
    const int flags = fcntl(listening, F_GETFL);
    const int epoll = epoll_create1(EPOLL_CLOEXEC);
    if (flags < 0 || fcntl(listening, F_SETFL, flags | O_NONBLOCK) != 0 || epoll < 0) {
        WriteStandardError("quiz-fcgi: cannot wait on the listening socket\n");
        if (epoll >= 0) {
            close(epoll);
        }
        return false;
    }
    bool served = false;
    if (WatchListener(epoll, listening)) {
        Server server(listening, epoll, limits, open_session);
        std::vector<std::thread> others;
        try {
            for (int k = 1; k < limits.Threads; ++k) {
                others.emplace_back([&server, stop] { server.Run(stop); });
            }
        } catch (const std::system_error&) {
            // Fewer threads than asked: those that started serve.
            WriteStandardError("quiz-fcgi: cannot start every serving thread\n");
        }
        server.Run(stop);
        for (std::thread& thread : others) {
            thread.join();
        }
        served = !server.HasFailed();
    } else {
        WriteStandardError("quiz-fcgi: cannot wait on the listening socket\n");
    }
    close(epoll);
    return served;
}

}  // namespace platform
