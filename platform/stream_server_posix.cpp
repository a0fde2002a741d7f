// The connection server of quiz-fcgi on Linux: one epoll set, level
// triggered, every socket non-blocking.
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/platform.hpp"
#include "platform/stream_server.hpp"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int WaitMilliseconds = 500;
constexpr int MaxEvents = 64;
constexpr std::size_t ReadBytes = std::size_t{64} * 1024;
// A burst of new connections is taken this many at a time, so that other
// work (and other processes) is not kept waiting behind it.
constexpr int AcceptBatch = 32;

// Exclusive: when several processes serve the socket, a connection wakes
// one of them, not all.
bool WatchListener(int epoll, int listening) {
    epoll_event event{};
    event.events = EPOLLIN | EPOLLEXCLUSIVE;
    event.data.fd = listening;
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
    // Reading paused while too much output waits.
    bool Reading = true;
    bool WantsWrite = false;
    // The answer is out and the write side shut: what comes is dropped.
    bool Draining = false;
    std::size_t Drained = 0;
};

class Server {
public:
    Server(int listening, int epoll, const StreamLimits& limits,
           const std::function<Session()>& open_session)
        : Listening(listening), Epoll(epoll), Limits(limits), OpenSession(open_session) {}
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    Server(Server&&) = delete;
    Server& operator=(Server&&) = delete;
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

    bool Run(bool (*stop)()) {
        std::array<epoll_event, MaxEvents> events{};
        Clock::time_point next_sweep = Clock::now();
        while (!stop()) {
            const int count = epoll_wait(Epoll, events.data(), MaxEvents, WaitMilliseconds);
            if (count < 0 && errno != EINTR) {
                WriteStandardError("quiz-fcgi: waiting for connections failed\n");
                return false;
            }
            for (int k = 0; k < count; ++k) {
                const epoll_event& event = events[static_cast<std::size_t>(k)];
                if (event.data.fd == Listening) {
                    if (!Accept()) {
                        return false;
                    }
                } else {
                    Handle(event.data.fd, event.events);
                }
            }
            const Clock::time_point now = Clock::now();
            if (now >= next_sweep) {
                Sweep(now);
                next_sweep = now + std::chrono::milliseconds(WaitMilliseconds / 2);
            }
        }
        return true;
    }

private:
    int Listening;
    int Epoll;
    StreamLimits Limits;
    const std::function<Session()>& OpenSession;
    std::unordered_map<int, Connection> Connections;
    bool ListenerPaused = false;
    std::string Buffer = std::string(ReadBytes, '\0');

    void Watch(int descriptor, const Connection& connection, int operation) const {
        epoll_event event{};
        event.events =
            (connection.Reading ? EPOLLIN : 0U) | (connection.WantsWrite ? EPOLLOUT : 0U);
        event.data.fd = descriptor;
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
    // connection is busy.
    bool MakeRoom() {
        if (Connections.size() < Limits.MaxConnections) {
            return true;
        }
        const auto idle = [](const auto& entry) {
            return entry.second.State == SessionState::Idle && !entry.second.WantsWrite;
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

    bool Accept() {
        for (int k = 0; k < AcceptBatch; ++k) {
            if (!MakeRoom()) {
                PauseListener(true);
                return true;
            }
            const int descriptor =
                accept4(Listening, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (descriptor < 0) {
                // Gone to another process, or a connection that was reset
                // while queued: nothing to do. Out of descriptors: the
                // connection stays queued for a process that has room.
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    return true;
                }
                return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ||
                       errno == ECONNABORTED || errno == EPROTO;
            }
            Connection& connection = Connections[descriptor];
            connection.Peer = OpenSession();
            connection.Deadline = After(Limits.ReadSeconds);
            Watch(descriptor, connection, EPOLL_CTL_ADD);
        }
        return true;
    }

    void Drop(int descriptor) {
        (void)epoll_ctl(Epoll, EPOLL_CTL_DEL, descriptor, nullptr);
        close(descriptor);
        Connections.erase(descriptor);
        PauseListener(false);
    }

    void Handle(int descriptor, std::uint32_t events) {
        auto found = Connections.find(descriptor);
        if (found == Connections.end()) {
            return;
        }
        Connection& connection = found->second;
        if ((events & EPOLLOUT) != 0U && !Flush(descriptor, connection)) {
            return;
        }
        if ((events & (EPOLLIN | EPOLLHUP | EPOLLERR)) != 0U && connection.Reading) {
            Read(descriptor, connection);
        }
    }

    void Read(int descriptor, Connection& connection) {
        const ssize_t count = recv(descriptor, Buffer.data(), Buffer.size(), 0);
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            return;
        }
        if (count <= 0) {
            // The client has gone (or shut its side): what is owed to it
            // goes out if it can, then the connection ends.
            if (connection.Draining || connection.Written == connection.Output.size()) {
                Drop(descriptor);
            } else {
                connection.State = SessionState::Ended;
                connection.Reading = false;
                Watch(descriptor, connection, EPOLL_CTL_MOD);
            }
            return;
        }
        const auto bytes = static_cast<std::size_t>(count);
        if (connection.Draining) {
            connection.Drained += bytes;
            if (connection.Drained > Limits.MaxDrainBytes) {
                Drop(descriptor);
            }
            return;
        }
        connection.State =
            connection.Peer.Received(std::string_view(Buffer.data(), bytes), connection.Output);
        connection.Deadline =
            After(connection.State == SessionState::Idle ? Limits.IdleSeconds : Limits.ReadSeconds);
        if (connection.State == SessionState::Ended) {
            connection.Reading = false;
        }
        (void)Flush(descriptor, connection);
    }

    // Writes what waits; false when the connection was closed.
    bool Flush(int descriptor, Connection& connection) {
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
                Drop(descriptor);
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
                connection.Reading = true;
                connection.Deadline = After(Limits.ReadSeconds);
            }
        } else if (connection.Written > Limits.MaxPendingOutput) {
            connection.Output.erase(0, connection.Written);
            connection.Written = 0;
        }
        const bool reading =
            connection.Draining ||
            (connection.State != SessionState::Ended &&
             connection.Output.size() - connection.Written <= Limits.MaxPendingOutput);
        if (reading != connection.Reading || pending != connection.WantsWrite) {
            connection.Reading = reading;
            connection.WantsWrite = pending;
            Watch(descriptor, connection, EPOLL_CTL_MOD);
        }
        return true;
    }

    void Sweep(Clock::time_point now) {
        std::vector<int> late;
        for (const auto& [descriptor, connection] : Connections) {
            if (connection.Deadline <= now) {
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
        served = server.Run(stop);
    } else {
        WriteStandardError("quiz-fcgi: cannot wait on the listening socket\n");
    }
    close(epoll);
    return served;
}

}  // namespace platform
