/*
 * Cuts a connection's bytes into FastCGI records, gathers each request's parameters and appends
 * the reply records to an output string. Consume puts held bytes before new ones, ConsumeBytes
 * finds the record boundaries, and Dispatch acts on one whole record at a time. What must outlast
 * a call lives in ConnectionState: a request moves from Current either straight to its answer or
 * to Answering, where reading pauses until Answered is called. Once Ended is set, no further
 * record is read. The functions at the end encode and decode records and name-value pairs for both
 * directions.
 */
#include "fastcgi/records.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

namespace fastcgi {
namespace {

struct Header {
    std::uint8_t Version = 0;
    std::uint8_t Type = 0;
    std::uint16_t Id = 0;
    std::size_t ContentBytes = 0;
    std::size_t PaddingBytes = 0;
};

// The cast matters where char is signed: byte 0x80 would otherwise widen to a negative number and
// spoil the shifts and comparisons made with it.
std::uint8_t ByteAt(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint8_t>(bytes[at]);
}

std::uint16_t TwoBytesAt(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(ReadNumber(bytes, at, 2));
}

// Needs at least HeaderBytes bytes, which both callers check first. The last header byte is
// reserved and is not read.
Header ReadHeader(std::string_view bytes) {
    return Header{ByteAt(bytes, 0), ByteAt(bytes, 1), TwoBytesAt(bytes, 2), TwoBytesAt(bytes, 4),
                  ByteAt(bytes, 6)};
}

void AppendByte(std::string& output, unsigned value) {
    output += static_cast<char>(value & 0xFFU);
}

void AppendTwoBytes(std::string& output, unsigned value) {
    AppendByte(output, value >> 8U);
    AppendByte(output, value);
}

void AppendFourBytes(std::string& output, std::uint32_t value) {
    AppendTwoBytes(output, value >> 16U);
    AppendTwoBytes(output, value);
}

// A length of a name-value pair: one byte below 128, else four with the
// high bit set. Empty when the bytes end first.
std::optional<std::size_t> ReadLength(std::string_view pairs, std::size_t& at) {
    if (at >= pairs.size()) {
        return std::nullopt;
    }
    // Bytes 80 00 01 2C give 300: the high bit of the first only marks the long form and is masked
    // off. On failure the position stays where it was.
    const std::uint8_t first = ByteAt(pairs, at);
    if (first < 0x80U) {
        ++at;
        return first;
    }
    if (pairs.size() - at < 4) {
        return std::nullopt;
    }
    const std::size_t length = (static_cast<std::size_t>(first & 0x7FU) << 24U) |
                               (static_cast<std::size_t>(ByteAt(pairs, at + 1)) << 16U) |
                               (static_cast<std::size_t>(TwoBytesAt(pairs, at + 2)));
    at += 4;
    return length;
}

// A name and its value.
using Pair = std::pair<std::string_view, std::string_view>;

// The pair at `at`, which it moves past; empty when it is malformed.
std::optional<Pair> ReadPair(std::string_view pairs, std::size_t& at) {
    const std::optional<std::size_t> name_length = ReadLength(pairs, at);
    const std::optional<std::size_t> value_length =
        name_length ? ReadLength(pairs, at) : std::nullopt;
    // Each length is compared with the room left rather than added to the position, so a huge
    // length cannot wrap around. The second subtraction relies on the first test having passed.
    if (!value_length || pairs.size() - at < *name_length ||
        pairs.size() - at - *name_length < *value_length) {
        return std::nullopt;
    }
    Pair pair{pairs.substr(at, *name_length), pairs.substr(at + *name_length, *value_length)};
    // Even a pair with an empty name and value moves the position by its two length bytes, so
    // loops over pairs always come to an end.
    at += *name_length + *value_length;
    return pair;
}

// What GET_VALUES may ask, and the truth about this responder: as many
// requests at once as connections, one on each.
void AnswerGetValues(std::string_view asked, std::size_t max_connections, std::string& output) {
    // Kept in a named string because the table below holds only views of it.
    const std::string connections = std::to_string(max_connections);
    const std::array<Pair, 3> values{{
        {"FCGI_MAX_CONNS", connections},
        {"FCGI_MAX_REQS", connections},
        {"FCGI_MPXS_CONNS", "0"},
    }};
    std::string result;
    std::size_t at = 0;
    while (at < asked.size()) {
        const std::optional<Pair> pair = ReadPair(asked, at);
        // A malformed pair ends the reading, but the names already recognised are still answered.
        // Unknown names are passed over.
        if (!pair) {
            break;
        }
        const auto* known = std::find_if(values.begin(), values.end(), [&](const Pair& value) {
            return value.first == pair->first;
        });
        if (known != values.end()) {
            AppendPair(result, known->first, known->second);
        }
    }
    AppendRecord(output, RecordType::GetValuesResult, 0, result);
}

// The body is eight bytes: the type that was not understood, then seven zeros. It goes out under
// id 0, as a matter of the connection and not of a request.
void AppendUnknownType(std::string& output, std::uint8_t type) {
    std::string body;
    AppendByte(body, type);
    body.append(7, '\0');
    AppendRecord(output, RecordType::UnknownType, 0, body);
}

void BeginRequest(ConnectionState& state, std::uint16_t id, std::string_view content,
                  std::string& output) {
    // The size test comes first because the role and the flags are read from the content below. Id
    // 0 is refused since it stands for the connection itself.
    if (content.size() < 8 || (state.Current && state.Current->Id == id) || id == 0) {
        state.Ended = true;
        return;
    }
    const bool keep = (ByteAt(content, 2) & KeepConnectionFlag) != 0;
    // The refused request leaves the one under way untouched, and its own keep flag is ignored.
    if (state.Current) {
        AppendEndRequest(output, id, 0, ProtocolStatus::CantMpxConn);
        return;
    }
    if (TwoBytesAt(content, 0) != ResponderRole) {
        AppendEndRequest(output, id, 0, ProtocolStatus::UnknownRole);
        state.Ended = !keep;
        return;
    }
    state.Current = ConnectionState::Request{id, keep, {}};
}

// The request whose parameters have all come: served, answered, and the
// connection ended unless the server keeps it.
void CompleteRequest(ConnectionState& state, const Responder& respond, std::string& output) {
    // Taken out of the state before anything else, so that every way out leaves Current empty. The
    // reset is needed because moving from an optional's value does not empty the optional.
    ConnectionState::Request request = std::move(*state.Current);
    state.Current.reset();
    if (!PairsWellFormed(request.Params)) {
        state.Ended = true;
        return;
    }
    const std::optional<Response> response = respond(request.Params);
    // The request is parked with only its id and keep flag still needed. Its parameters are
    // dropped here, so the view given to the responder must not be used after it returns.
    if (!response) {
        request.Params.clear();
        state.Answering = std::move(request);
        return;
    }
    state.Ended = !request.KeepConnection;
    AppendAnswer(output, request.Id, *response);
}

void Params(ConnectionState& state, std::string_view content, const Responder& respond,
            std::string& output) {
    ConnectionState::Request& request = *state.Current;
    // An empty PARAMS record closes the parameter stream. CompleteRequest resets Current, so the
    // reference above is dead once it returns.
    if (content.empty()) {
        CompleteRequest(state, respond, output);
        return;
    }
    // The stored size never passes the limit, so the subtraction cannot wrap. With 65000 bytes
    // stored, 536 more fit and a record of 600 is refused whole.
    if (MaxParamsBytes - request.Params.size() < content.size()) {
        AppendEndRequest(output, request.Id, 0, ProtocolStatus::Overloaded);
        state.Current.reset();
        state.Ended = true;
        return;
    }
    request.Params += content;
}

void Abort(ConnectionState& state, std::string& output) {
    AppendEndRequest(output, state.Current->Id, 0, ProtocolStatus::RequestComplete);
    // Read before the reset, which destroys the request and its keep flag.
    state.Ended = !state.Current->KeepConnection;
    state.Current.reset();
}

void Dispatch(ConnectionState& state, const Header& header, std::string_view content,
              const Responder& respond, std::string& output) {
    // PARAMS and ABORT_REQUEST count only for the request under way; for another id they are
    // dropped without a reply.
    const bool current = state.Current && state.Current->Id == header.Id;
    switch (static_cast<RecordType>(header.Type)) {
        case RecordType::BeginRequest:
            BeginRequest(state, header.Id, content, output);
            return;
        case RecordType::Params:
            if (current) {
                Params(state, content, respond, output);
            }
            return;
        case RecordType::AbortRequest:
            if (current) {
                Abort(state, output);
            }
            return;
        case RecordType::GetValues:
            if (header.Id == 0) {
                AnswerGetValues(content, state.MaxConnections, output);
            }
            return;
        case RecordType::Stdin:
        case RecordType::Data:
            // Read and dropped: the quiz takes its answers from the query. Those
            // of a request already answered land here too.
            return;
        // Also reached by the known types that only a responder sends, such as STDOUT or
        // END_REQUEST.
        default:
            AppendUnknownType(output, header.Type);
            return;
    }
}

void ConsumeBytes(ConnectionState& state, std::string_view bytes, const Responder& respond,
                  std::string& output, std::size_t max_output) {
    std::size_t at = 0;
    // Whole records straight from the bytes; only the last, cut-short one is
    // kept for the next call.
    while (!state.Ended) {
        // Nothing more is looked at while an answer is awaited, nor once
        // the output is over its limit.
        if ((state.Answering || output.size() > max_output) && at < bytes.size()) {
            state.Held.assign(bytes.substr(at));
            return;
        }
        // Reached with no bytes left to hold: the wait goes on and Held stays empty.
        if (state.Answering) {
            return;
        }
        if (!state.Unparsed.empty()) {
            // Complete the record begun earlier: its header first, to know
            // its length, then the rest of it.
            if (state.Unparsed.size() < HeaderBytes) {
                const std::size_t take =
                    std::min(HeaderBytes - state.Unparsed.size(), bytes.size() - at);
                state.Unparsed.append(bytes.substr(at, take));
                at += take;
                if (state.Unparsed.size() < HeaderBytes) {
                    return;
                }
            }
            // Read afresh on each call, as only the raw bytes are kept between calls. A wrong
            // version is caught as soon as the header is whole, before its length is believed.
            const Header header = ReadHeader(state.Unparsed);
            if (header.Version != Version) {
                state.Ended = true;
                return;
            }
            const std::size_t length = HeaderBytes + header.ContentBytes + header.PaddingBytes;
            // Unparsed never holds more than this one record, so the subtraction cannot wrap. The
            // longest record is 8 + 65535 + 255 = 65798 bytes.
            const std::size_t take = std::min(length - state.Unparsed.size(), bytes.size() - at);
            state.Unparsed.append(bytes.substr(at, take));
            at += take;
            if (state.Unparsed.size() < length) {
                return;
            }
            // Moved to a local that outlives the dispatch, since the content passed on is a view
            // into it. Unparsed must be empty by then, or the next turn would take it for a record
            // still incomplete.
            const std::string record = std::move(state.Unparsed);
            state.Unparsed.clear();
            Dispatch(state, header,
                     std::string_view(record).substr(HeaderBytes, header.ContentBytes), respond,
                     output);
            continue;
        }
        const std::string_view rest = bytes.substr(at);
        // Also the normal way out when the bytes end on a record boundary: rest is then empty and
        // so is Unparsed.
        if (rest.size() < HeaderBytes) {
            state.Unparsed.assign(rest);
            return;
        }
        const Header header = ReadHeader(rest);
        if (header.Version != Version) {
            state.Ended = true;
            return;
        }
        const std::size_t length = HeaderBytes + header.ContentBytes + header.PaddingBytes;
        if (rest.size() < length) {
            state.Unparsed.assign(rest);
            return;
        }
        // Moved past before the dispatch, so that if the record leaves an answer awaited, holding
        // starts at the record after it.
        at += length;
        Dispatch(state, header, rest.substr(HeaderBytes, header.ContentBytes), respond, output);
    }
}

}  // namespace

void Consume(ConnectionState& state, std::string_view bytes, const Responder& respond,
             std::string& output, std::size_t max_output) {
    if (state.Held.empty()) {
        ConsumeBytes(state, bytes, respond, output, max_output);
        return;
    }
    // Moved out first because ConsumeBytes may assign to Held again while it still reads from
    // these bytes. The new bytes go after the held ones to keep the stream's order.
    std::string held = std::move(state.Held);
    state.Held.clear();
    held.append(bytes);
    ConsumeBytes(state, held, respond, output, max_output);
}

bool Holding(const ConnectionState& state) {
    // While an answer is awaited a call with no bytes would only hold them again, and after the
    // end they are not read at all.
    return !state.Ended && !state.Answering && !state.Held.empty();
}

bool AwaitingAnswer(const ConnectionState& state) {
    return state.Answering.has_value();
}

void Answered(ConnectionState& state, const Response& response, std::string& output) {
    // Call only while AwaitingAnswer is true: the request is taken without a test.
    const ConnectionState::Request request = std::move(*state.Answering);
    state.Answering.reset();
    state.Ended = !request.KeepConnection;
    AppendAnswer(output, request.Id, response);
}

bool MidRequest(const ConnectionState& state) {
    return !state.Unparsed.empty() || state.Current.has_value() || state.Answering.has_value() ||
           !state.Held.empty();
}

bool PairsWellFormed(std::string_view pairs) {
    std::size_t at = 0;
    while (at < pairs.size()) {
        if (!ReadPair(pairs, at)) {
            return false;
        }
    }
    return true;
}

std::optional<std::string_view> ParameterValue(std::string_view pairs, std::string_view name) {
    std::size_t at = 0;
    while (at < pairs.size()) {
        const std::optional<Pair> pair = ReadPair(pairs, at);
        if (!pair) {
            return std::nullopt;
        }
        if (pair->first == name) {
            // A view into pairs, valid only as long as they are. The search stops at the first
            // match, so later pairs are not examined.
            return pair->second;
        }
    }
    return std::nullopt;
}

void AppendRecord(std::string& output, RecordType type, std::uint16_t id,
                  std::string_view content) {
    AppendByte(output, Version);
    AppendByte(output, static_cast<unsigned>(type));
    AppendTwoBytes(output, id);
    // The length field has two bytes, so the content must not exceed MaxContentBytes.
    AppendTwoBytes(output, static_cast<unsigned>(content.size()));
    AppendTwoBytes(output, 0);  // no padding, reserved
    output += content;
}

void AppendEndRequest(std::string& output, std::uint16_t id, std::uint32_t app_status,
                      ProtocolStatus status) {
    std::string body;
    AppendFourBytes(body, app_status);
    AppendByte(body, static_cast<unsigned>(status));
    body.append(3, '\0');
    AppendRecord(output, RecordType::EndRequest, id, body);
}

void AppendAnswer(std::string& output, std::uint16_t id, const Response& response) {
    const auto stream = [&](RecordType type, std::string_view bytes) {
        // 70000 bytes go out as records of 65535 and 4465, then the empty one that closes the
        // stream. Empty text gives the closing record alone.
        for (std::size_t at = 0; at < bytes.size(); at += MaxContentBytes) {
            AppendRecord(output, type, id, bytes.substr(at, MaxContentBytes));
        }
        AppendRecord(output, type, id, {});
    };
    stream(RecordType::Stdout, response.Stdout);
    if (!response.Stderr.empty()) {
        stream(RecordType::Stderr, response.Stderr);
    }
    AppendEndRequest(output, id, response.AppStatus, ProtocolStatus::RequestComplete);
}

std::uint32_t ReadNumber(std::string_view bytes, std::size_t at, std::size_t count) {
    std::uint32_t value = 0;
    for (std::size_t k = 0; k < count; ++k) {
        // Earlier bytes move up as each new one comes in: 01 2C gives 1 * 256 + 44 = 300. The
        // caller makes sure that count bytes are there.
        value = (value << 8U) | ByteAt(bytes, at + k);
    }
    return value;
}

void AppendPair(std::string& pairs, std::string_view name, std::string_view value) {
    // Both lengths come before both texts, the order ReadPair expects. A length of 127 takes one
    // byte; 128 takes four, 80 00 00 80.
    for (const std::size_t length : {name.size(), value.size()}) {
        if (length < 0x80U) {
            AppendByte(pairs, static_cast<unsigned>(length));
        } else {
            AppendFourBytes(pairs, static_cast<std::uint32_t>(length) | 0x80000000U);
        }
    }
    pairs += name;
    pairs += value;
}

}  // namespace fastcgi
