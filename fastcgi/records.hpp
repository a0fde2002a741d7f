// The FastCGI record stream of one connection, as a responder reads and
// answers it: bytes in, records out, no system call. The responder's entry
// (driver/fcgi_main.cpp) feeds it what each connection sends and writes
// back what it appends; the fuzz target and the unit tests feed it any
// bytes at all.
//
// What a connection may do and what it gets:
// - one request at a time; a BEGIN_REQUEST for another id while one is
//   under way is refused with END_REQUEST (CANT_MPX_CONN);
// - a request is answered as soon as its parameters are complete (STDIN is
//   read and dropped: the quiz takes nothing from it), so requests sent one
//   after another in one write are answered in their order; once the
//   output not yet sent is over the limit the caller gives, the bytes that
//   follow are held, unread, until it calls again (a client that sends
//   many requests and reads none costs the limit, not all their answers);
// - ABORT_REQUEST before the parameters are complete ends the request with
//   END_REQUEST and nothing else: it never reaches the request core;
// - parameters past MaxParamsBytes refuse the request (END_REQUEST,
//   OVERLOADED) and end the connection, before more is stored;
// - GET_VALUES is answered with this responder's true figures; a record
//   type it does not take gets UNKNOWN_TYPE and the connection goes on;
// - a malformed stream (another version, a short BEGIN_REQUEST, a second
//   BEGIN_REQUEST for the id under way, parameters that do not decode) ends
//   the connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace fastcgi {

enum class RecordType : std::uint8_t {
    BeginRequest = 1,
    AbortRequest = 2,
    EndRequest = 3,
    Params = 4,
    Stdin = 5,
    Stdout = 6,
    Stderr = 7,
    Data = 8,
    GetValues = 9,
    GetValuesResult = 10,
    UnknownType = 11,
};

enum class ProtocolStatus : std::uint8_t {
    RequestComplete = 0,
    CantMpxConn = 1,
    Overloaded = 2,
    UnknownRole = 3,
};

inline constexpr std::uint8_t Version = 1;
inline constexpr std::size_t HeaderBytes = 8;
inline constexpr std::uint16_t ResponderRole = 1;
inline constexpr std::uint8_t KeepConnectionFlag = 1;
inline constexpr std::size_t MaxContentBytes = 65535;

// Far above what any web server sends (nginx and Apache stop near 8 to
// 16 KiB of request headers), and small enough that a connection's memory
// stays a few records whatever it sends.
inline constexpr std::size_t MaxParamsBytes = 64 * 1024;

// The most connections one process takes at once (each with one request
// at a time), unless its descriptor limit allows fewer.
inline constexpr std::size_t MaxConnections = 1024;

// What the request core gives back for one request.
struct Response {
    std::string Stdout;
    std::string Stderr;
    std::uint32_t AppStatus = 0;
};

// Answers one complete request, given its parameters as FastCGI name-value
// pairs (checked well-formed: ParameterValue reads them); or gives nothing
// when the answer comes later, through Answered.
using Responder = std::function<std::optional<Response>(std::string_view params)>;

// One connection's reading state. Memory: Unparsed holds less than one
// record, Params at most MaxParamsBytes, Held at most the bytes of one
// call.
struct ConnectionState {
    std::string Unparsed;
    // Bytes not looked at yet, because the output was over the limit.
    std::string Held;
    // What GET_VALUES tells as the most connections and requests at once
    // (it tells too that requests are not multiplexed).
    std::size_t MaxConnections = fastcgi::MaxConnections;
    struct Request {
        std::uint16_t Id = 0;
        bool KeepConnection = false;
        std::string Params;
    };
    // The request whose parameters are still coming.
    std::optional<Request> Current;
    // The request whose answer comes later (its responder gave nothing):
    // what comes after it is held until Answered.
    std::optional<Request> Answering;
    // No more is read from the connection: a request answered without
    // keeping it, or a stream broken beyond reading. Its answer is written,
    // then the connection closed.
    bool Ended = false;
};

// No limit on the output of one call.
inline constexpr std::size_t UnlimitedOutput = std::string::npos;

// Reads the bytes held, then the bytes the connection sent next; appends
// to output (which holds what is not sent yet) every record to send, in
// order, and serves each request that becomes complete. Once output is
// over max_output, the bytes left are held for the next call: a call with
// no bytes goes on with them.
void Consume(ConnectionState& state, std::string_view bytes, const Responder& respond,
             std::string& output, std::size_t max_output = UnlimitedOutput);

// True while bytes are held (Consume stopped at the output limit): the
// caller is to call again, with no bytes, once output is within it.
bool Holding(const ConnectionState& state);

// True while a request's answer is awaited: Consume holds what comes.
bool AwaitingAnswer(const ConnectionState& state);
// The awaited answer: its records appended to output, the connection ended
// unless the server keeps it. The caller then calls Consume with no bytes
// to go on with what was held.
void Answered(ConnectionState& state, const Response& response, std::string& output);

// True while the connection is part-way through something: a record cut
// short, or a request whose parameters are not all there. Such a connection
// is given a read deadline; one between requests is idle.
bool MidRequest(const ConnectionState& state);

// The value of the first parameter of that name; empty when there is none
// or the pairs are malformed.
std::optional<std::string_view> ParameterValue(std::string_view pairs, std::string_view name);

// Every pair well-formed: each length readable and within the bytes.
bool PairsWellFormed(std::string_view pairs);

// The records of one answer: STDOUT in records of at most MaxContentBytes
// and its closing empty record, STDERR likewise when there is any, then
// END_REQUEST with the application status.
void AppendAnswer(std::string& output, std::uint16_t id, const Response& response);

// One record with the given content (at most MaxContentBytes), no padding.
void AppendRecord(std::string& output, RecordType type, std::uint16_t id, std::string_view content);

void AppendEndRequest(std::string& output, std::uint16_t id, std::uint32_t app_status,
                      ProtocolStatus status);

// The big-endian number of count bytes (at most 4) at `at`, as record
// headers and END_REQUEST bodies hold them.
std::uint32_t ReadNumber(std::string_view bytes, std::size_t at, std::size_t count);

// One name-value pair in FastCGI's length encoding.
void AppendPair(std::string& pairs, std::string_view name, std::string_view value);

}  // namespace fastcgi
