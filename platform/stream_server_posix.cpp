// The connection server of quiz-fcgi on Linux: one epoll set shared by the
// process's serving threads, every socket non-blocking.
//
// Each connection is watched for its edges, and an event hands it to one
// thread, which marks it busy, reads, serves and writes without holding any
// lock. An edge that comes while it is busy goes to that thread, which
// serves it again before it lets it go. So any free thread takes any ready
// connection, and a request on a kept connection never waits for one
// thread that happens to be busy (or has lost its core) while another is
// free. The watch is set once and changed only when what the connection
// waits for changes (an answer that waits to be written): a request costs
// no call to the epoll set beyond the wait. A connection whose session
// awaits its answer from elsewhere (a request whose visit line waits for
// its batch) stays busy with no thread, and is resumed by the next thread
// that comes by once the answer is ready. The table of connections, the
// listener and the sweep of deadlines are shared under one mutex, held
// only for bookkeeping, never across a read, a write or a request.
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/platform.hpp"
#include "platform/stream_server.hpp"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int WaitMilliseconds = 500;
constexpr std::size_t ReadBytes = std::size_t{64} * 1024;
// Reads of ReadBytes one connection is given before the others' turn.
constexpr int MostReadsPerTurn = 4;
// An event's marks that the client has shut its side, or the connection
// failed.
constexpr std::uint32_t ShutMarks = EPOLLRDHUP | EPOLLHUP | EPOLLERR;
// A burst of new connections is taken this many at a time, so that other
// work (and other processes) is not kept waiting behind it.
constexpr int AcceptBatch = 32;
// The listener's mark in an event. A connection's is its serial and its
// descriptor, which is never all ones.
constexpr std::uint64_t ListenerMark = ~std::uint64_t{0};
// The stop descriptor's, by the same token.
constexpr std::uint64_t StopMark = ListenerMark - 1;
// Out of descriptors (or kernel memory) at accept: the listener is left
// alone this long, or until a connection closes, rather than woken again
// at once by the connection still queued.
constexpr auto AcceptRetry = std::chrono::milliseconds(250);
// Descriptors a request may hold at once while it is served (the visit
// log and the template), per serving thread, and a few spare for the
// library's own (the time zone's file, read at the first date).
constexpr std::size_t RequestDescriptors = 2;
constexpr std::size_t SpareDescriptors = 4;

// Exclusive: when several processes serve the socket, a connection wakes
// one of them, not all.
bool WatchListener(int epoll, int listening) {
    epoll_event event{};
    event.events = EPOLLIN | EPOLLEXCLUSIVE;
    event.data.u64 = ListenerMark;
    return epoll_ctl(epoll, EPOLL_CTL_ADD, listening, &event) == 0;
}

// Level-triggered, and in every thread: whichever wakes first asks stop();
// the descriptor is quiet again once the request is taken.
bool WatchStop(int epoll, int stop_descriptor) {
    if (stop_descriptor < 0) {
        return true;
    }
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = StopMark;
    return epoll_ctl(epoll, EPOLL_CTL_ADD, stop_descriptor, &event) == 0;
}

Clock::time_point After(int seconds) {
    return Clock::now() + std::chrono::seconds(seconds);
}

// Bytes the client has sent that no thread has read yet.
bool HasUnread(int descriptor) {
    int count = 0;
    return ioctl(descriptor, FIONREAD, &count) == 0 && count > 0;
}

// How many descriptors are open, counted up to limit.
// A connection waits to be accepted (some other process may still take it).
bool HasQueuedConnection(int listening) {
    pollfd queued{listening, POLLIN, 0};
    return poll(&queued, 1, 0) > 0 && (queued.revents & POLLIN) != 0;
}

std::size_t OpenDescriptors(rlim_t limit) {
    std::size_t open = 0;
    for (rlim_t descriptor = 0; descriptor < limit; ++descriptor) {
        if (fcntl(static_cast<int>(descriptor), F_GETFD) >= 0) {
            ++open;
        }
    }
    return open;
}

}  // namespace

// The limit asked for, or fewer when the descriptor limit would leave a
// request unable to open its log or template.
std::size_t ConnectionRoom(const StreamLimits& limits) {
    rlimit descriptors{};
    // The epoll set's, made after this count, is one more.
    const std::size_t reserve =
        RequestDescriptors * static_cast<std::size_t>(std::max(limits.Threads, 1)) +
        SpareDescriptors + 1;
    // Far above what the connections need: nothing to count.
    constexpr rlim_t Ample = 4096;
    if (getrlimit(RLIMIT_NOFILE, &descriptors) != 0 || descriptors.rlim_cur == RLIM_INFINITY ||
        descriptors.rlim_cur >= limits.MaxConnections + reserve + Ample) {
        return limits.MaxConnections;
    }
    const std::size_t used = OpenDescriptors(descriptors.rlim_cur) + reserve;
    const auto room = static_cast<std::size_t>(descriptors.rlim_cur);
    return room <= used ? 0 : std::min(limits.MaxConnections, room - used);
}

namespace {

// What a connection whose session awaits an answer is (Connection::Awaiting).
enum AwaitingState : int { NotParked, Parked, ResumedEarly };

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
    // An event came for it while it was busy (Take): the thread it is busy
    // with serves it again before it lets it go. Guarded by the lock.
    bool Missed = false;
    // What it is watched for now (WatchedFor), and whether bytes were left
    // unread at its last turn: its watch is then set anew, which brings
    // their event back.
    std::uint32_t Watched = 0;
    bool ReadAgain = false;
    // Reading paused while too much output waits.
    bool Reading = true;
    bool WantsWrite = false;
    // The answer is out and the write side shut: what comes is dropped.
    bool Draining = false;
    std::size_t Drained = 0;
    // Something was read from it: a connection that never sent a byte is
    // closed at once when the process stops.
    bool Heard = false;
    // The client has shut its side: nothing more is read, and the
    // connection ends once what is owed (an answer still awaited too) is
    // out.
    bool Shut = false;
    // Its session awaits an answer (SessionState::Answering): it stays
    // busy with no thread (Parked) until its resume comes, which puts it
    // on the list of resumed connections (NextResumed, under ResumeLock)
    // for the next thread that comes by. A resume that comes while a
    // thread still has it (ResumedEarly) is served by that thread before
    // it lets it go. Changed without the table's lock, so that a resume
    // takes only the list's.
    std::atomic<int> Awaiting{NotParked};
    int Descriptor = -1;
    Connection* NextResumed = nullptr;
};

// What waits to be written.
std::size_t Pending(const Connection& connection) {
    return connection.Output.size() - connection.Written;
}

std::uint64_t MarkOf(int descriptor, std::uint32_t serial) {
    return (std::uint64_t{serial} << 32U) | static_cast<std::uint32_t>(descriptor);
}

int DescriptorOf(std::uint64_t mark) {
    return static_cast<int>(static_cast<std::uint32_t>(mark));
}

// A connection busy with the thread that holds this: its node stays put
// in the table until that thread lets it go.
struct Taken {
    int Descriptor = -1;
    Connection* Peer = nullptr;
};

class Server {
public:
    Server(int listening, int epoll, int stop_descriptor, const StreamLimits& limits,
           std::size_t room, const std::function<Session(Resume)>& open_session)
        : Listening(listening),
          Epoll(epoll),
          StopDescriptor(stop_descriptor),
          Limits(limits),
          Room(room),
          OpenSession(open_session) {}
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
    // all end when one finds waiting (or the listener) failed (HasFailed),
    // or once stop() has turned true and the connections are drained.
    // stop() is asked when the wait ends with no event (its timeout, a
    // signal), when the stop descriptor wakes it, and at each sweep: not
    // at every event, since asking may be a system call.
    void Run(bool (*stop)()) {
        std::string buffer(ReadBytes, '\0');
        while (!Finished && !Failed) {
            // An answer that is ready goes out before the next wait: the
            // thread that made it ready (the log's leader) comes by here
            // next, so none is left with every thread asleep.
            if (AnyResumed.load(std::memory_order_acquire)) {
                const Taken resumed = TakeResumed();
                if (resumed.Peer != nullptr) {
                    ServeTaken(resumed, 0, buffer, true);
                    Sweep(stop);
                    continue;
                }
            }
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
                Taken first;
                {
                    const std::lock_guard<std::mutex> guard(Lock);
                    if (!Accept(first)) {
                        Failed = true;
                        return;
                    }
                }
                // A client sends its request as soon as it has connected:
                // the thread that took the connection reads it at once,
                // rather than wait for its event and hand it to another.
                if (first.Peer != nullptr) {
                    ServeTaken(first, EPOLLIN, buffer);
                }
            } else if (count == 1 && event.data.u64 != StopMark) {
                Serve(event, buffer);
            }
            if (count != 1 || event.data.u64 == StopMark) {
                LookForStop(stop);
            }
            Sweep(stop);
        }
    }

    bool HasFailed() const { return Failed; }

private:
    int Listening;
    int Epoll;
    // Watched until the stop begins (-1: none).
    int StopDescriptor;
    StreamLimits Limits;
    // The most connections at once (ConnectionRoom).
    std::size_t Room;
    const std::function<Session(Resume)>& OpenSession;
    // Guards everything below, and each connection's Busy, Deadline and
    // watch while it is not busy.
    std::mutex Lock;
    // Nodes stay put as others come and go: a busy thread keeps its
    // connection by reference without the lock.
    std::unordered_map<int, Connection> Connections;
    std::uint32_t NextSerial = 0;
    bool ListenerPaused = false;
    // Paused for lack of descriptors: tried again from this time on.
    std::optional<Clock::time_point> RetryAccept;
    // Asked to stop (Stopping, below): the listener stays paused, and the
    // connections left at StopDeadline are closed.
    Clock::time_point StopDeadline;
    // When the next sweep is due, in the clock's ticks: read without the
    // lock, so that a thread passing by takes the lock only when it is due.
    std::atomic<Clock::rep> NextSweep{Clock::now().time_since_epoch().count()};
    // The connections whose awaited answer is ready, the first resumed
    // first, under a lock of their own, and whether there are any
    // (AnyResumed, below, read without it).
    std::mutex ResumeLock;
    Connection* FirstResumed = nullptr;
    Connection* LastResumed = nullptr;
    std::atomic<bool> Stopping{false};
    // Stopped, and every connection drained: the threads end.
    std::atomic<bool> Finished{false};
    // Set by a thread whose waiting failed: the others end too.
    std::atomic<bool> Failed{false};
    std::atomic<bool> AnyResumed{false};

    // From any thread: the answer the connection's session awaited is
    // ready. A connection awaiting an answer is busy, so nothing drops it
    // and its node stays put: no look-up, and not the table's lock.
    void ResumeConnection(Connection& connection) {
        if (connection.Awaiting.exchange(ResumedEarly, std::memory_order_acq_rel) != Parked) {
            return;  // the thread that has it serves it again
        }
        connection.Awaiting.store(NotParked, std::memory_order_relaxed);
        const std::lock_guard<std::mutex> guard(ResumeLock);
        connection.NextResumed = nullptr;
        (LastResumed != nullptr ? LastResumed->NextResumed : FirstResumed) = &connection;
        LastResumed = &connection;
        AnyResumed.store(true, std::memory_order_release);
    }

    // A resumed connection, now this thread's; none when another thread
    // took it first.
    Taken TakeResumed() {
        const std::lock_guard<std::mutex> guard(ResumeLock);
        Connection* const connection = FirstResumed;
        if (connection == nullptr) {
            return {};
        }
        FirstResumed = connection->NextResumed;
        if (FirstResumed == nullptr) {
            LastResumed = nullptr;
            AnyResumed.store(false, std::memory_order_relaxed);
        }
        connection->NextResumed = nullptr;
        return {connection->Descriptor, connection};
    }

    // What a connection is watched for: its edges (EPOLLET), so that a
    // watch set once serves request after request; EPOLLOUT only while an
    // answer waits to go, so that a write taken by the client wakes no one.
    static std::uint32_t WatchedFor(const Connection& connection) {
        return EPOLLET | (connection.Reading ? EPOLLIN | EPOLLRDHUP : 0U) |
               (connection.WantsWrite ? EPOLLOUT : 0U);
    }

    // Called with the lock held, or by the thread the connection is busy
    // with, so that a connection dropped meanwhile (and its descriptor
    // reused) is never watched under a stale mark. Setting a watch looks
    // at the socket as it stands: what is there already brings its event.
    void Watch(int descriptor, Connection& connection, int operation) const {
        epoll_event event{};
        event.events = WatchedFor(connection);
        event.data.u64 = MarkOf(descriptor, connection.Serial);
        (void)epoll_ctl(Epoll, operation, descriptor, &event);
        connection.Watched = event.events;
        connection.ReadAgain = false;
    }

    // By the thread the connection is busy with, once it is served: the
    // watch set anew when what it waits for has changed, or when bytes are
    // left to read.
    void Rewatch(int descriptor, Connection& connection) const {
        if (connection.ReadAgain || WatchedFor(connection) != connection.Watched) {
            Watch(descriptor, connection, EPOLL_CTL_MOD);
        }
    }

    // With the lock held.
    void PauseListener(bool paused) {
        if (paused == ListenerPaused || (!paused && Stopping)) {
            return;
        }
        RetryAccept.reset();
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
    // connection is busy or has a request on the way. With the lock held.
    bool MakeRoom() {
        if (Connections.size() < Room) {
            return true;
        }
        std::vector<std::pair<Clock::time_point, int>> kept;
        for (const auto& [descriptor, connection] : Connections) {
            if (!connection.Busy && connection.State == SessionState::Idle &&
                !connection.WantsWrite) {
                kept.emplace_back(connection.Deadline, descriptor);
            }
        }
        std::sort(kept.begin(), kept.end());
        // One whose next request has come, unread, is not idle.
        const auto oldest =
            std::ranges::find_if(kept, [](const auto& entry) { return !HasUnread(entry.second); });
        if (oldest == kept.end()) {
            return false;
        }
        Drop(oldest->second);
        return true;
    }

    // With the lock held. False when the listener failed. The first
    // connection taken is left busy, in first, for this thread to serve.
    bool Accept(Taken& first) {
        for (int k = 0; k < AcceptBatch; ++k) {
            // At the maximum, room is made for a connection that is there
            // only: a batch that has taken the last one queued must not
            // drop a kept connection for the accept that finds none.
            if (Connections.size() >= Room && !HasQueuedConnection(Listening)) {
                return true;
            }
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
                // that has room, and this one tries again later, not at
                // each wake-up the queued connection would cause.
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    PauseListener(true);
                    RetryAccept = Clock::now() + AcceptRetry;
                    return true;
                }
                return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ||
                       errno == ECONNABORTED || errno == EPROTO;
            }
            Connection& connection = Connections[descriptor];
            connection.Serial = ++NextSerial;
            connection.Descriptor = descriptor;
            connection.Peer = OpenSession([this, peer = &connection] { ResumeConnection(*peer); });
            connection.Deadline = After(Limits.ReadSeconds);
            if (first.Peer == nullptr) {
                connection.Busy = true;
                first = Taken{descriptor, &connection};
            }
            Watch(descriptor, connection, EPOLL_CTL_ADD);
        }
        return true;
    }

    void LookForStop(bool (*stop)()) {
        if (!Stopping && stop()) {
            BeginStop();
        }
    }

    // Stops accepting, and closes the connections that have sent nothing
    // to answer; the others are served as before, until StopDeadline.
    void BeginStop() {
        const std::lock_guard<std::mutex> guard(Lock);
        if (Stopping) {
            return;
        }
        PauseListener(true);
        // Quiet from here on: a request to end that comes again while the
        // connections drain must not wake every thread again and again.
        if (StopDescriptor >= 0) {
            (void)epoll_ctl(Epoll, EPOLL_CTL_DEL, StopDescriptor, nullptr);
        }
        Stopping = true;
        StopDeadline = After(Limits.DrainSeconds);
        // The sweep closes what may be closed, and ends the threads once
        // nothing is left.
        NextSweep.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    }

    // With the lock held.
    void Drop(int descriptor) {
        (void)epoll_ctl(Epoll, EPOLL_CTL_DEL, descriptor, nullptr);
        close(descriptor);
        Forget(descriptor);
    }

    // With the lock held: the connection out of the table, its descriptor
    // left for the caller to close.
    void Forget(int descriptor) {
        Connections.erase(descriptor);
        PauseListener(false);
    }

    // The connection an event names, now this thread's (busy); null when it
    // was dropped since.
    Connection* Take(std::uint64_t mark) {
        const std::lock_guard<std::mutex> guard(Lock);
        const int descriptor = DescriptorOf(mark);
        const auto found = Connections.find(descriptor);
        if (found == Connections.end() || MarkOf(descriptor, found->second.Serial) != mark) {
            return nullptr;
        }
        if (found->second.Busy) {
            // Its edge came while another thread serves it: that thread
            // serves it again before it lets it go.
            found->second.Missed = true;
            return nullptr;
        }
        found->second.Busy = true;
        return &found->second;
    }

    void Serve(const epoll_event& event, std::string& buffer) {
        const Taken taken{DescriptorOf(event.data.u64), Take(event.data.u64)};
        if (taken.Peer != nullptr) {
            ServeTaken(taken, event.events, buffer);
        }
    }

    // Serves a connection busy with this thread, for what the event says
    // (and, resumed, for the answer its session awaited), and lets it go.
    void ServeTaken(const Taken& taken, std::uint32_t events, std::string& buffer,
                    bool resumed = false) {
        const int descriptor = taken.Descriptor;
        Connection* const connection = taken.Peer;
        for (;;) {
            const bool keep = (!resumed || Give(descriptor, *connection, {})) &&
                              Work(descriptor, *connection, events, buffer);
            // The watch is changed only when what the connection waits for
            // has (rarely: the usual kept connection waits to read, as
            // before), and while the connection is still this thread's
            // (busy: nothing drops it, so its descriptor is its own): the
            // lock is held for bookkeeping only, never across a system
            // call of each request.
            if (keep) {
                Rewatch(descriptor, *connection);
            }
            std::unique_lock<std::mutex> guard(Lock);
            if (!keep) {
                // Closed once the lock is let go: the descriptor, still
                // open, cannot be given to another connection meanwhile.
                Forget(descriptor);
                guard.unlock();
                (void)epoll_ctl(Epoll, EPOLL_CTL_DEL, descriptor, nullptr);
                close(descriptor);
                return;
            }
            const bool missed = std::exchange(connection->Missed, false);
            resumed = false;
            if (!missed) {
                if (connection->State != SessionState::Answering) {
                    // No answer awaited, none resumed: a resume that came
                    // early was served with the rest.
                    connection->Awaiting.store(NotParked, std::memory_order_relaxed);
                    connection->Busy = false;
                    return;
                }
                // Busy still, with no thread, until its resume; unless it
                // came already.
                int expected = NotParked;
                if (connection->Awaiting.compare_exchange_strong(expected, Parked,
                                                                 std::memory_order_acq_rel)) {
                    return;
                }
                connection->Awaiting.store(NotParked, std::memory_order_relaxed);
                resumed = true;
            }
            // An event came while it was this thread's: it is served again
            // at once, whatever the event was (a look that finds nothing
            // costs a call that comes back empty), read to its end in case
            // the client shut its side meanwhile. So is an answer that came
            // ready meanwhile.
            events = missed ? EPOLLIN | EPOLLOUT | EPOLLRDHUP : 0U;
        }
    }

    // What one event asks of a busy connection; false when the connection
    // is to be dropped.
    bool Work(int descriptor, Connection& connection, std::uint32_t events, std::string& buffer) {
        bool keep = true;
        // A hang-up while only writing is watched for ends with a failed
        // write, never with the event coming back for ever.
        const bool broken = (events & (EPOLLHUP | EPOLLERR)) != 0U;
        if ((events & EPOLLOUT) != 0U || (broken && !connection.Reading)) {
            keep = Flush(descriptor, connection);
        }
        if (keep && (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0U &&
            connection.Reading) {
            keep = Read(descriptor, connection, buffer, (events & ShutMarks) != 0U);
        }
        // The requests it has sent already, as far as their answers fit.
        while (keep && connection.State == SessionState::Holding &&
               Pending(connection) <= Limits.MaxPendingOutput) {
            keep = Give(descriptor, connection, {});
        }
        return keep;
    }

    // Reads what the client has sent, until a read comes back short:
    // nothing more waits then, and bytes that come after bring an event of
    // their own. A client that has shut its side (shut: its event said so)
    // is read until the end is seen, which a short read does not show. A
    // client that keeps sending is read MostReadsPerTurn times, then
    // watched anew (ReadAgain), so that other connections get their turn.
    // False when the connection is to be dropped.
    bool Read(int descriptor, Connection& connection, std::string& buffer, bool shut) const {
        for (int turn = 0; turn < MostReadsPerTurn; ++turn) {
            ssize_t count = 0;
            do {
                count = recv(descriptor, buffer.data(), buffer.size(), 0);
            } while (count < 0 && errno == EINTR);
            if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                return true;
            }
            if (count <= 0) {
                return ClientShut(connection);
            }
            const auto bytes = static_cast<std::size_t>(count);
            connection.Heard = true;
            if (connection.Draining) {
                connection.Drained += bytes;
                if (connection.Drained > Limits.MaxDrainBytes) {
                    return false;
                }
            } else if (!Give(descriptor, connection, std::string_view(buffer.data(), bytes))) {
                return false;
            }
            if ((bytes < buffer.size() && !shut) || !connection.Reading) {
                return true;
            }
        }
        connection.ReadAgain = true;
        return true;
    }

    // The client has gone (or shut its side): what is owed to it goes out
    // if it can, then the connection ends. An answer still awaited is owed
    // too: it goes out when ready (Give ends the connection after it).
    // False when the connection is to be dropped now.
    static bool ClientShut(Connection& connection) {
        if (connection.Draining) {
            return false;
        }
        connection.Shut = true;
        connection.Reading = false;
        if (connection.State == SessionState::Answering) {
            return true;
        }
        if (connection.Written == connection.Output.size()) {
            return false;
        }
        connection.State = SessionState::Ended;
        return true;
    }

    // Gives the session bytes read (none: the ones it holds), writes what
    // it answers; false when the connection is to be dropped.
    bool Give(int descriptor, Connection& connection, std::string_view bytes) const {
        // What was written already goes, so that the session sees the
        // output waiting and nothing else.
        connection.Output.erase(0, connection.Written);
        connection.Written = 0;
        connection.State = connection.Peer.Received(bytes, connection.Output);
        // A client that has shut its side gets the answers owed, then the
        // end.
        if (connection.Shut && connection.State != SessionState::Answering) {
            connection.State = SessionState::Ended;
        }
        if (connection.State == SessionState::Ended) {
            connection.Reading = false;
        }
        const bool kept = Flush(descriptor, connection);
        // An answer left waiting is the client's to take (the write
        // deadline); otherwise the wait is for its next bytes.
        if (connection.WantsWrite) {
            connection.Deadline = After(Limits.WriteSeconds);
        } else if (!connection.Draining) {
            connection.Deadline = After(
                connection.State == SessionState::Idle ? Limits.IdleSeconds : Limits.ReadSeconds);
        }
        return kept;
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
            connection.Draining || (!connection.Shut && connection.State != SessionState::Ended &&
                                    connection.State != SessionState::Holding &&
                                    Pending(connection) <= Limits.MaxPendingOutput);
        connection.WantsWrite = pending;
        return true;
    }

    // Past its deadline with nothing of the client's left unread: only a
    // client's own silence ends it, never a wait for a free thread. An
    // answer not taken, or a connection drained after its answer, ends at
    // its deadline whatever the client sends.
    static bool Late(int descriptor, const Connection& connection, Clock::time_point now) {
        return connection.Deadline <= now &&
               (connection.WantsWrite || connection.Draining || !HasUnread(descriptor));
    }

    // While stopping: nothing to answer, now or later.
    static bool NothingToAnswer(int descriptor, const Connection& connection) {
        const bool nothing_sent = connection.State == SessionState::Idle ||
                                  (connection.State == SessionState::Waiting && !connection.Heard);
        return nothing_sent && !connection.WantsWrite && !HasUnread(descriptor);
    }

    // Drops the connections past their deadlines (and, while stopping,
    // those with nothing to answer), at most four times a second, by
    // whichever thread comes by; resumes accepting after a lack of
    // descriptors; begins the stop once stop() is true.
    void Sweep(bool (*stop)()) {
        const Clock::time_point now = Clock::now();
        Clock::rep due = NextSweep.load(std::memory_order_relaxed);
        const Clock::time_point next = now + std::chrono::milliseconds(WaitMilliseconds / 2);
        // One thread of those passing by sweeps; the others go on.
        if (now.time_since_epoch().count() < due ||
            !NextSweep.compare_exchange_strong(due, next.time_since_epoch().count(),
                                               std::memory_order_relaxed)) {
            return;
        }
        // Under a steady load the wait never ends empty: the stop is
        // looked for here too.
        LookForStop(stop);
        const std::lock_guard<std::mutex> guard(Lock);
        std::vector<int> late;
        bool busy = false;
        // Closed by the drain time with a request under way.
        std::size_t cut = 0;
        for (const auto& [descriptor, connection] : Connections) {
            busy = busy || connection.Busy;
            if (connection.Busy) {
                continue;
            }
            if (Late(descriptor, connection, now) ||
                (Stopping && NothingToAnswer(descriptor, connection))) {
                late.push_back(descriptor);
            } else if (Stopping && now >= StopDeadline) {
                late.push_back(descriptor);
                ++cut;
            }
        }
        for (const int descriptor : late) {
            Drop(descriptor);
        }
        if (cut > 0) {
            WriteStandardError("quiz-fcgi: stopping: " + std::to_string(cut) +
                               " connection(s) still sending or not reading their answer after " +
                               std::to_string(Limits.DrainSeconds) + " s, closed\n");
        }
        if (RetryAccept && now >= *RetryAccept) {
            PauseListener(false);
        }
        // A request being served past the drain time is let finish: its
        // connection is closed at the next sweep.
        if (Stopping && !busy && (Connections.empty() || now >= StopDeadline)) {
            Finished = true;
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
                  const std::function<Session(Resume)>& open_session, bool (*stop)(),
                  int stop_descriptor) {
    const std::size_t room = ConnectionRoom(limits);
    if (room == 0) {
        WriteStandardError(
            "quiz-fcgi: too few descriptors (ulimit -n) for one connection and its request\n");
        return false;
    }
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
    if (WatchListener(epoll, listening) && WatchStop(epoll, stop_descriptor)) {
        Server server(listening, epoll, stop_descriptor, limits, room, open_session);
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

void IgnoreHangUp() {
    (void)std::signal(SIGHUP, SIG_IGN);
}

}  // namespace platform
