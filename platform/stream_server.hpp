// Serving the connections of a listening socket, many at once in one
// process, by a few threads shared among them all, not a thread each: a
// connection that waits (idle between requests, or slow to send) costs a
// little memory and nothing else, and a connection with a request ready is
// served by the first free thread, whatever the others do and whichever
// thread served it before. POSIX only (epoll), for quiz-fcgi.
//
// The protocol is not known here: each connection has a session that is
// given the bytes read and gives back the bytes to write and what it waits
// for. The deadlines and limits that keep any one client from holding the
// process are applied here.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

// What a connection's session waits for after the bytes it was given.
enum class SessionState {
    // Between requests: kept while the server wants it (IdleSeconds).
    Idle,
    // Part-way through a request: the rest must come within ReadSeconds.
    Waiting,
    // Holds bytes of further requests that it has not looked at, because
    // the output waiting to be written was over the limit it was given:
    // nothing more is read, and Received is called again with no bytes
    // once the output waiting is back within MaxPendingOutput.
    Holding,
    // Nothing more is read: the answer is written, the connection closed.
    Ended,
    // A request's answer comes later, from elsewhere: the connection stays
    // the session's, with no thread, and Received is called again with no
    // bytes once the session's Resume has been called (from any thread).
    // What the client sends meanwhile is read and given to it.
    Answering,
};

struct Session {
    // Takes the bytes read, appends the bytes to write to output.
    std::function<SessionState(std::string_view input, std::string& output)> Received;
};

// Given to each session as it opens: says, from any thread, that the
// answer the session awaits (SessionState::Answering) is ready. Once per
// Answering; it does not throw.
using Resume = std::function<void()>;

struct StreamLimits {
    // A new connection, or one part-way through a request, that sends
    // nothing for this long is dropped. Only the client's own silence
    // counts: bytes it has sent that the server has not read yet (every
    // thread busy) keep it, however long they wait.
    int ReadSeconds = 5;
    // A connection kept between requests is dropped after this long idle
    // (and sooner when the process has no room for a new connection).
    int IdleSeconds = 300;
    // An answer the client does not take within this is dropped with it.
    int WriteSeconds = 30;
    // The most connections at once. Fewer when the descriptor limit
    // (RLIMIT_NOFILE) is lower: a few descriptors stay in reserve for each
    // serving thread's request (its log and template), and accepting
    // pauses before the connections would take them.
    std::size_t MaxConnections = 1024;
    // Reading from a connection pauses while this much waits to be written,
    // and so does serving the requests it has already sent: the session is
    // told this limit and holds what comes after it (SessionState::Holding).
    std::size_t MaxPendingOutput = std::size_t{1024} * 1024;
    // After the answer of a connection that ends, what it still sends is
    // read and dropped, at most this much, so that closing with unread
    // bytes never resets the answer away.
    std::size_t MaxDrainBytes = std::size_t{1024} * 1024;
    // The threads that serve (at least one, the caller's own): requests
    // wait only when this many are being served at once.
    int Threads = 1;
    // Once stop() turns true: no connection is accepted any more, a kept
    // connection with nothing sent is closed, and every request already
    // sent is served and answered, for at most this long; what is left
    // then (a client still sending, or not reading its answer) is closed.
    int DrainSeconds = 10;
};

// The most connections ServeStreams holds at once with these limits, in
// this process as its descriptors and descriptor limit stand now: zero
// when not even one connection and a request fit.
std::size_t ConnectionRoom(const StreamLimits& limits);

// True when descriptor is a listening stream socket.
bool IsListeningSocket(int descriptor);

// Accepts and serves connections on the listening socket until stop()
// turns true (checked at least twice a second, and at once whenever
// stop_descriptor, when there is one, turns readable) and
// the connections are drained (DrainSeconds), or the socket fails. Other processes may serve the
// same socket: each connection goes to one of them. A session's Received is called by one thread at
// a time, but not always the same one; open_session may be called from any of them, and the
// resume it is given may be called from any thread. Returns false
// when it could not start (the reason on standard error).
bool ServeStreams(int listening, const StreamLimits& limits,
                  const std::function<Session(Resume resume)>& open_session, bool (*stop)(),
                  int stop_descriptor = -1);

// A server has no terminal and nothing to read again: a hang-up (a
// terminal closed after a start by hand, a reload sent out of habit) must
// not end it, so it is ignored, by this process and the workers it starts.
void IgnoreHangUp();

}  // namespace platform
