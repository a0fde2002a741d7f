// The connection server's rules, driven in process over loopback with
// short limits: its deadlines, its connection maximum, its pause while an
// answer waits and its stop. The sessions here are small scripts, not
// FastCGI: what is tested is what the server does with any protocol.
#include "platform/stream_server.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The server's stop is a plain function, as a signal handler's flag is:
// one flag and one function per slot, so that servers side by side (the
// cases of one test) stop one at a time.
constexpr std::size_t StopSlots = 8;
// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables)
std::array<std::atomic<bool>, StopSlots> StopAsked{};
std::array<std::atomic<bool>, StopSlots> SlotTaken{};
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)

template <std::size_t Slot>
bool StopWasAsked() {
    return StopAsked[Slot].load();
}

template <std::size_t... Slot>
constexpr std::array<bool (*)(), StopSlots> StopFunctions(std::index_sequence<Slot...>) {
    return {StopWasAsked<Slot>...};
}
constexpr std::array<bool (*)(), StopSlots> StopOf =
    StopFunctions(std::make_index_sequence<StopSlots>());

std::size_t TakeStopSlot() {
    for (std::size_t slot = 0;; slot = (slot + 1) % StopSlots) {
        bool taken = false;
        if (SlotTaken[slot].compare_exchange_strong(taken, true)) {
            StopAsked[slot] = false;
            return slot;
        }
    }
}

// A session that answers each byte it is given by the script's answer to
// it, and waits as the script says: "i" (idle), "w" (part-way), "e"
// (ended) as the last byte received; "l" (later) is also answered by an
// "L" that another thread makes ready AnswerLater after it came, as the
// log's writer makes an answer ready. Each call with bytes is counted.
struct Script {
    std::size_t AnswerBytes = 1;  // the answer to each byte: that many copies of it
    std::atomic<int> Calls{0};
    milliseconds AnswerLater{300};
    // The threads that make the later answers ready; ended with the script,
    // which outlives its server.
    std::mutex Lock;
    std::vector<std::thread> Answerers;
    Script() = default;
    Script(const Script&) = delete;
    Script& operator=(const Script&) = delete;
    Script(Script&&) = delete;
    Script& operator=(Script&&) = delete;
    ~Script() {
        for (std::thread& answerer : Answerers) {
            answerer.join();
        }
    }
};

platform::Session ScriptSession(Script& script, platform::Resume resume) {
    platform::Session session;
    session.Received = [&script, resume = std::move(resume),
                        ready = std::make_shared<std::atomic<bool>>(false),
                        awaiting = false](std::string_view input, std::string& output) mutable {
        if (awaiting) {
            if (!ready->exchange(false)) {
                return platform::SessionState::Answering;
            }
            awaiting = false;
            output += 'L';
        }
        if (input.empty()) {
            return platform::SessionState::Idle;
        }
        ++script.Calls;
        for (const char c : input) {
            output.append(script.AnswerBytes, c);
        }
        switch (input.back()) {
            case 'w':
                return platform::SessionState::Waiting;
            case 'e':
                return platform::SessionState::Ended;
            case 'l': {
                awaiting = true;
                const std::lock_guard<std::mutex> guard(script.Lock);
                script.Answerers.emplace_back([&script, ready, resume] {
                    std::this_thread::sleep_for(script.AnswerLater);
                    ready->store(true);
                    resume();
                });
                return platform::SessionState::Answering;
            }
            default:
                return platform::SessionState::Idle;
        }
    };
    return session;
}

// One socket descriptor, closed with its owner.
class Socket {
public:
    explicit Socket(int descriptor) : Descriptor(descriptor) {}
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    Socket(Socket&& other) noexcept : Descriptor(other.Descriptor) { other.Descriptor = -1; }
    Socket& operator=(Socket&&) = delete;
    ~Socket() {
        if (Descriptor >= 0) {
            close(Descriptor);
        }
    }
    int Get() const { return Descriptor; }
    // As a client does once it has its answer.
    void Close() {
        close(Descriptor);
        Descriptor = -1;
    }

private:
    int Descriptor;
};

// ServeStreams on a loopback port of its own, on a thread of the test,
// stopped and joined when the server goes out of scope.
class LoopbackServer {
public:
    LoopbackServer(const platform::StreamLimits& limits, Script& script)
        : Listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        // A connection the server drops may still be written to by it:
        // a failed write, not a signal that ends the test.
        (void)std::signal(SIGPIPE, SIG_IGN);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        // NOLINTBEGIN(cppcoreguidelines-pro-type-reinterpret-cast)
        Ready = Listener.Get() >= 0 &&
                bind(Listener.Get(), reinterpret_cast<sockaddr*>(&address), size) == 0 &&
                listen(Listener.Get(), 16) == 0 &&
                getsockname(Listener.Get(), reinterpret_cast<sockaddr*>(&address), &size) == 0;
        // NOLINTEND(cppcoreguidelines-pro-type-reinterpret-cast)
        Port = address.sin_port;
        if (Ready) {
            Serving = std::thread([this, limits, &script] {
                Served = platform::ServeStreams(
                    Listener.Get(), limits,
                    [&script](platform::Resume resume) {
                        return ScriptSession(script, std::move(resume));
                    },
                    StopOf[Slot]);
            });
        }
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;
    LoopbackServer(LoopbackServer&&) = delete;
    LoopbackServer& operator=(LoopbackServer&&) = delete;
    ~LoopbackServer() {
        StopAsked[Slot] = true;
        if (Serving.joinable()) {
            Serving.join();
        }
        SlotTaken[Slot] = false;
    }

    bool IsReady() const { return Ready; }

    Socket Connect(std::optional<int> receive_buffer = std::nullopt) const {
        Socket client(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (receive_buffer) {
            (void)setsockopt(client.Get(), SOL_SOCKET, SO_RCVBUF, &*receive_buffer,
                             sizeof *receive_buffer);
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = Port;
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
        if (connect(client.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ADD_FAILURE() << "cannot connect to the server";
        }
        return client;
    }

    // Stops the server and waits for ServeStreams to return; its result.
    bool StopAndWait(milliseconds& took) {
        const Clock::time_point start = Clock::now();
        StopAsked[Slot] = true;
        Serving.join();
        took = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
        return Served;
    }

private:
    std::size_t Slot = TakeStopSlot();
    Socket Listener;
    bool Ready = false;
    in_port_t Port = 0;
    std::thread Serving;
    bool Served = false;
};

void Send(const Socket& client, std::string_view bytes) {
    ASSERT_EQ(send(client.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
}

// What the client reads within the time given, up to size bytes, and
// whether the server closed the connection (an end, or a reset) by then.
struct Received {
    std::string Bytes;
    bool Closed = false;
};

Received ReadFor(const Socket& client, milliseconds within, std::size_t size = std::string::npos) {
    Received got;
    const Clock::time_point end = Clock::now() + within;
    std::string buffer(std::size_t{64} * 1024, '\0');
    while (got.Bytes.size() < size) {
        const auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd ready{client.Get(), POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            break;
        }
        const ssize_t count = recv(client.Get(), buffer.data(), buffer.size(), 0);
        if (count <= 0) {
            got.Closed = count == 0 || errno == ECONNRESET;
            break;
        }
        got.Bytes.append(buffer, 0, static_cast<std::size_t>(count));
    }
    return got;
}

// How long the server took to close a connection left as it is, from now.
std::optional<milliseconds> ClosedWithin(const Socket& client, milliseconds within) {
    const Clock::time_point start = Clock::now();
    if (!ReadFor(client, within).Closed) {
        return std::nullopt;
    }
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

platform::StreamLimits ShortLimits() {
    platform::StreamLimits limits;
    limits.ReadSeconds = 30;
    limits.IdleSeconds = 30;
    limits.WriteSeconds = 30;
    limits.DrainSeconds = 1;
    limits.MaxConnections = 8;
    limits.Threads = 2;
    return limits;
}

TEST(StreamServer, AnswersRequestsOneAfterAnotherOnAKeptConnection) {
    Script script;
    LoopbackServer server(ShortLimits(), script);
    ASSERT_TRUE(server.IsReady());
    const Socket client = server.Connect();
    for (const std::string_view request : {"abi", "ci", "dei"}) {
        Send(client, request);
        EXPECT_EQ(ReadFor(client, milliseconds(2000), request.size()).Bytes, request);
    }
    // An ended session's answer goes out whole, then the connection ends.
    Send(client, "ze");
    const Received last = ReadFor(client, milliseconds(2000));
    EXPECT_EQ(last.Bytes, "ze");
    EXPECT_TRUE(last.Closed);
}

// Which deadline ends a connection that stays silent: the read deadline
// for a new or part-way one, the idle one for one kept between requests;
// the other deadline, long, must not. Each limit set to 1 s in turn.
TEST(StreamServer, EachSilenceEndsAtItsOwnDeadline) {
    struct Case {
        const char* What;
        const char* Sent;  // before the silence; empty: nothing at all
        bool ShortRead;    // ReadSeconds 1, else IdleSeconds 1
        bool Dropped;
    };
    const Case cases[] = {
        {"a new connection that sends nothing", "", true, true},
        {"a request part-way", "aw", true, true},
        {"a kept connection, read deadline short", "ai", true, false},
        {"a kept connection, idle deadline short", "ai", false, true},
        {"a request part-way, idle deadline short", "aw", false, false},
    };
    // The cases wait side by side, each with a server of its own: one
    // wait for them all.
    std::vector<std::thread> waits;
    for (const Case& c : cases) {
        waits.emplace_back([&c] {
            platform::StreamLimits limits = ShortLimits();
            (c.ShortRead ? limits.ReadSeconds : limits.IdleSeconds) = 1;
            Script script;
            LoopbackServer server(limits, script);
            ASSERT_TRUE(server.IsReady());
            const Socket client = server.Connect();
            const std::string_view sent = c.Sent;
            if (!sent.empty()) {
                Send(client, sent);
                ASSERT_EQ(ReadFor(client, milliseconds(2000), sent.size()).Bytes, sent) << c.What;
            }
            const std::optional<milliseconds> closed = ClosedWithin(client, milliseconds(3500));
            EXPECT_EQ(closed.has_value(), c.Dropped) << c.What;
            if (closed) {
                // Not before its second (the sweep runs twice a second).
                EXPECT_GE(closed->count(), 900) << c.What;
            }
        });
    }
    for (std::thread& wait : waits) {
        wait.join();
    }
}

TEST(StreamServer, AnAnswerNotTakenIsDroppedAtTheWriteDeadline) {
    platform::StreamLimits limits = ShortLimits();
    limits.WriteSeconds = 1;
    Script script;
    script.AnswerBytes = std::size_t{16} * 1024 * 1024;  // far past both sockets' buffers
    LoopbackServer server(limits, script);
    ASSERT_TRUE(server.IsReady());
    const Socket client = server.Connect(4096);
    Send(client, "i");
    std::this_thread::sleep_for(milliseconds(2500));
    const Received got = ReadFor(client, milliseconds(5000));
    EXPECT_TRUE(got.Closed);
    EXPECT_LT(got.Bytes.size(), script.AnswerBytes);
}

// At the connection maximum, the oldest kept idle connection gives way to
// a new one, and only that one: the younger stays. Connections part-way
// through a request do not give way, and the new one waits until one of
// them ends.
TEST(StreamServer, AtTheMaximumAnIdleConnectionGivesWayAndABusyOneDoesNot) {
    for (const bool idle : {true, false}) {
        platform::StreamLimits limits = ShortLimits();
        limits.MaxConnections = 2;
        Script script;
        LoopbackServer server(limits, script);
        ASSERT_TRUE(server.IsReady());
        const std::string_view request = idle ? "ai" : "aw";
        Socket first = server.Connect();
        Send(first, request);
        ASSERT_EQ(ReadFor(first, milliseconds(2000), 2).Bytes, request);
        // Kept later than the first, so that the first is the oldest.
        std::this_thread::sleep_for(milliseconds(20));
        const Socket second = server.Connect();
        Send(second, request);
        ASSERT_EQ(ReadFor(second, milliseconds(2000), 2).Bytes, request);

        const Socket third = server.Connect();
        Send(third, "bi");
        const Received answer = ReadFor(third, milliseconds(idle ? 2000 : 700), 2);
        if (idle) {
            EXPECT_EQ(answer.Bytes, "bi");
            EXPECT_TRUE(ReadFor(first, milliseconds(1000)).Closed);
            // The younger one is kept: no connection came for its room.
            Send(second, "ci");
            EXPECT_EQ(ReadFor(second, milliseconds(2000), 2).Bytes, "ci");
        } else {
            EXPECT_EQ(answer.Bytes, "") << "served past the maximum";
            // The first's request ends and its client leaves: room for the third.
            Send(first, "e");
            EXPECT_EQ(ReadFor(first, milliseconds(2000)).Bytes, "e");
            first.Close();
            EXPECT_EQ(ReadFor(third, milliseconds(2000), 2).Bytes, "bi");
        }
    }
}

// While more than MaxPendingOutput waits to be written, the connection is
// not read: a client that sends and never reads costs the limit, not every
// answer. Once it has taken its answer, what it sent is served.
TEST(StreamServer, ReadingPausesWhileTheAnswerWaits) {
    platform::StreamLimits limits = ShortLimits();
    limits.MaxPendingOutput = std::size_t{64} * 1024;
    Script script;
    script.AnswerBytes = std::size_t{4} * 1024 * 1024;
    LoopbackServer server(limits, script);
    ASSERT_TRUE(server.IsReady());
    const Socket client = server.Connect(4096);
    Send(client, "a");
    std::this_thread::sleep_for(milliseconds(300));
    Send(client, "b");
    std::this_thread::sleep_for(milliseconds(600));
    EXPECT_EQ(script.Calls.load(), 1) << "read on while 4 MiB waited";

    const Received first = ReadFor(client, milliseconds(5000), script.AnswerBytes);
    ASSERT_EQ(first.Bytes.size(), script.AnswerBytes);
    EXPECT_EQ(first.Bytes.find_first_not_of('a'), std::string::npos);
    const Received second = ReadFor(client, milliseconds(5000), script.AnswerBytes);
    EXPECT_EQ(second.Bytes.size(), script.AnswerBytes);
    EXPECT_EQ(script.Calls.load(), 2);
}

// Asked to stop, the server closes a kept connection that has sent
// nothing, still answers a request under way until the drain time, then
// returns.
TEST(StreamServer, StopsOnceTheConnectionsAreDrained) {
    platform::StreamLimits limits = ShortLimits();
    limits.DrainSeconds = 5;
    Script script;
    LoopbackServer server(limits, script);
    ASSERT_TRUE(server.IsReady());
    const Socket kept = server.Connect();
    Send(kept, "ai");
    ASSERT_EQ(ReadFor(kept, milliseconds(2000), 2).Bytes, "ai");
    Socket under_way = server.Connect();
    Send(under_way, "aw");
    ASSERT_EQ(ReadFor(under_way, milliseconds(2000), 2).Bytes, "aw");

    // The request under way ends after the stop, and is still answered.
    Received last;
    std::thread finish_request([&under_way, &last] {
        std::this_thread::sleep_for(milliseconds(300));
        Send(under_way, "e");
        last = ReadFor(under_way, milliseconds(2000));
        under_way.Close();
    });
    milliseconds took{};
    EXPECT_TRUE(server.StopAndWait(took));
    finish_request.join();
    EXPECT_EQ(last.Bytes, "e");
    EXPECT_TRUE(last.Closed);
    // Once it was drained, well before the drain time ran out.
    EXPECT_LT(took.count(), 3000);
    EXPECT_TRUE(ReadFor(kept, milliseconds(500)).Closed);
}

}  // namespace

TEST(StreamServer, AnAnswerThatComesLaterHoldsNoThread) {
    Script script;
    platform::StreamLimits limits = ShortLimits();
    limits.Threads = 1;
    LoopbackServer server(limits, script);
    ASSERT_TRUE(server.IsReady());
    // The first client's request is answered later, and the client shuts
    // its side at once: what is owed still comes, then the end.
    const Socket later = server.Connect();
    Send(later, "al");
    ASSERT_EQ(shutdown(later.Get(), SHUT_WR), 0);
    EXPECT_EQ(ReadFor(later, milliseconds(2000), 2).Bytes, "al");
    // Meanwhile the one serving thread serves another connection at once.
    const Clock::time_point asked = Clock::now();
    const Socket other = server.Connect();
    Send(other, "bi");
    EXPECT_EQ(ReadFor(other, milliseconds(2000), 2).Bytes, "bi");
    EXPECT_LT(Clock::now() - asked, script.AnswerLater / 2);
    // Then the later answer, and the end of the first connection.
    const Received rest = ReadFor(later, milliseconds(3000));
    EXPECT_EQ(rest.Bytes, "L");
    EXPECT_TRUE(rest.Closed);
    // A kept connection goes on after its later answer.
    const Socket kept = server.Connect();
    Send(kept, "cl");
    EXPECT_EQ(ReadFor(kept, milliseconds(3000), 3).Bytes, "clL");
    Send(kept, "di");
    EXPECT_EQ(ReadFor(kept, milliseconds(2000), 2).Bytes, "di");
}

TEST(StreamServer, TheStopWaitsForAnAnswerThatComesLater) {
    Script script;
    script.AnswerLater = milliseconds(600);
    LoopbackServer server(ShortLimits(), script);
    ASSERT_TRUE(server.IsReady());
    const Socket client = server.Connect();
    Send(client, "al");
    EXPECT_EQ(ReadFor(client, milliseconds(2000), 2).Bytes, "al");
    // Asked to stop while the answer is awaited: the answer still goes
    // out, within the drain time (1 s here), before the server returns.
    milliseconds took{};
    std::thread reader;
    Received rest;
    reader = std::thread([&] { rest = ReadFor(client, milliseconds(3000)); });
    EXPECT_TRUE(server.StopAndWait(took));
    reader.join();
    EXPECT_EQ(rest.Bytes, "L");
    EXPECT_TRUE(rest.Closed);
}
