// The FastCGI record stream of one connection, record type by record type:
// each table feeds a stream and reads back the records sent, in a short
// text form, and whether the connection ends.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fastcgi/records.hpp"

namespace {

using fastcgi::AppendPair;
using fastcgi::AppendRecord;
using fastcgi::ConnectionState;
using fastcgi::RecordType;

std::string Record(RecordType type, std::uint16_t id, std::string_view content = {}) {
    std::string bytes;
    AppendRecord(bytes, type, id, content);
    return bytes;
}

std::string Begin(std::uint16_t id, bool keep = true, std::uint16_t role = 1) {
    std::string body;
    body += static_cast<char>(role >> 8U);
    body += static_cast<char>(role & 0xFFU);
    body += static_cast<char>(keep ? 1 : 0);
    body.append(5, '\0');
    return Record(RecordType::BeginRequest, id, body);
}

std::string Params(std::uint16_t id, std::string_view query) {
    std::string pairs;
    AppendPair(pairs, "REMOTE_ADDR", "10.0.0.1");
    AppendPair(pairs, "QUERY_STRING", query);
    return Record(RecordType::Params, id, pairs) + Record(RecordType::Params, id);
}

// A whole request as web servers send it: BEGIN, PARAMS, empty STDIN.
std::string Request(std::uint16_t id, std::string_view query, bool keep = true) {
    return Begin(id, keep) + Params(id, query) + Record(RecordType::Stdin, id);
}

// The records sent, one per line: "out1 Q=a", "err1 E", "end1 217 0"
// (application status, protocol status), "values ..." and "unknown 12".
std::string Describe(std::string_view output) {
    std::string text;
    std::size_t at = 0;
    while (output.size() - at >= fastcgi::HeaderBytes) {
        const auto type = static_cast<RecordType>(output[at + 1]);
        const std::uint32_t id = fastcgi::ReadNumber(output, at + 2, 2);
        const std::size_t length = fastcgi::ReadNumber(output, at + 4, 2);
        const std::string_view content = output.substr(at + fastcgi::HeaderBytes, length);
        at += fastcgi::HeaderBytes + length + fastcgi::ReadNumber(output, at + 6, 1);
        const std::string ident = std::to_string(id);
        switch (type) {
            case RecordType::Stdout:
                text += "out" + ident + " " + std::string(content) + "\n";
                break;
            case RecordType::Stderr:
                text += "err" + ident + " " + std::string(content) + "\n";
                break;
            case RecordType::EndRequest:
                text += "end" + ident + " " + std::to_string(fastcgi::ReadNumber(content, 0, 4)) +
                        " " + std::to_string(fastcgi::ReadNumber(content, 4, 1)) + "\n";
                break;
            case RecordType::GetValuesResult:
                text += "values " + std::string(content) + "\n";
                break;
            case RecordType::UnknownType:
                text += "unknown " + std::to_string(fastcgi::ReadNumber(content, 0, 1)) + "\n";
                break;
            default:
                text += "other\n";
        }
    }
    if (at != output.size()) {
        text += "cut\n";
    }
    return text;
}

// Answers "Q=" and the query; the query "fail" fails like a run error.
fastcgi::Response Echo(std::string_view params) {
    const std::string query(fastcgi::ParameterValue(params, "QUERY_STRING").value_or("(none)"));
    if (query == "fail") {
        return {"", "E", 217};
    }
    return {"Q=" + query, "", 0};
}

struct Fed {
    std::string Sent;
    bool Ended = false;
    bool MidRequest = false;
};

Fed Feed(std::string_view stream, std::size_t piece = 0) {
    ConnectionState state;
    std::string output;
    if (piece == 0) {
        fastcgi::Consume(state, stream, Echo, output);
    } else {
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            fastcgi::Consume(state, stream.substr(at, piece), Echo, output);
        }
    }
    return {Describe(output), state.Ended, fastcgi::MidRequest(state)};
}

struct Case {
    const char* Name;
    std::string Stream;
    std::string Sent;
    bool Ended;
};

void CheckFed(const Case& c, std::size_t piece) {
    const Fed fed = Feed(c.Stream, piece);
    EXPECT_EQ(fed.Sent, c.Sent) << "in pieces of " << piece;
    EXPECT_EQ(fed.Ended, c.Ended) << "in pieces of " << piece;
}

// Each stream whole, then a byte at a time and in odd pieces: the same.
void Check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        for (const std::size_t piece : {0U, 1U, 7U, 9U}) {
            CheckFed(c, piece);
        }
    }
}

TEST(FastcgiBeginRequest, Table) {
    std::string short_begin = Record(RecordType::BeginRequest, 1, std::string(7, '\0'));
    Check({
        {"kept request", Request(1, "a"), "out1 Q=a\nout1 \nend1 0 0\n", false},
        {"request without keeping ends the connection", Request(1, "a", false),
         "out1 Q=a\nout1 \nend1 0 0\n", true},
        {"records after an unkept request are not read", Request(1, "a", false) + Request(1, "b"),
         "out1 Q=a\nout1 \nend1 0 0\n", true},
        {"pipelined requests, answered in order",
         Request(1, "a") + Request(1, "b") + Request(2, "c"),
         "out1 Q=a\nout1 \nend1 0 0\nout1 Q=b\nout1 \nend1 0 0\n"
         "out2 Q=c\nout2 \nend2 0 0\n",
         false},
        {"another id while one is under way: refused, the first goes on",
         Begin(1) + Begin(2) + Params(1, "a"), "end2 0 1\nout1 Q=a\nout1 \nend1 0 0\n", false},
        {"same id again while under way: broken stream", Begin(1) + Begin(1) + Params(1, "a"), "",
         true},
        {"role other than responder", Begin(1, true, 2) + Request(2, "a"),
         "end1 0 3\nout2 Q=a\nout2 \nend2 0 0\n", false},
        {"unknown role, not kept", Begin(1, false, 3), "end1 0 3\n", true},
        {"body too short", short_begin, "", true},
        {"request id 0 is for management only", Begin(0), "", true},
    });
}

TEST(FastcgiParams, Table) {
    std::string split_pairs;
    AppendPair(split_pairs, "QUERY_STRING", std::string(300, 'q'));
    const std::string two_records =
        Begin(1) + Record(RecordType::Params, 1, std::string_view(split_pairs).substr(0, 5)) +
        Record(RecordType::Params, 1, std::string_view(split_pairs).substr(5)) +
        Record(RecordType::Params, 1);
    std::string malformed = std::string(1, '\x05') + "\x03" + "ab";
    const std::string chunk(fastcgi::MaxContentBytes, 'x');
    std::string over = Begin(1);
    for (std::size_t sent = 0; sent <= fastcgi::MaxParamsBytes; sent += chunk.size()) {
        over += Record(RecordType::Params, 1, chunk);
    }
    Check({
        {"pairs across records", two_records,
         "out1 Q=" + std::string(300, 'q') + "\nout1 \nend1 0 0\n", false},
        {"no pairs at all", Begin(1) + Record(RecordType::Params, 1),
         "out1 Q=(none)\nout1 \nend1 0 0\n", false},
        {"a run error: its report and status", Request(1, "fail"),
         "out1 \nerr1 E\nerr1 \nend1 217 0\n", false},
        {"malformed pairs end the connection unanswered",
         Begin(1) + Record(RecordType::Params, 1, malformed) + Record(RecordType::Params, 1), "",
         true},
        {"params of no request are dropped", Params(3, "a"), "", false},
        {"past the limit: refused before it is stored", over + Params(1, "a"), "end1 0 2\n", true},
    });
}

TEST(FastcgiParams, MemoryStaysWithinTheLimit) {
    ConnectionState state;
    std::string output;
    fastcgi::Consume(state, Begin(1), Echo, output);
    const std::string record = Record(RecordType::Params, 1, std::string(60000, 'x'));
    for (int k = 0; k < 100 && !state.Ended; ++k) {
        fastcgi::Consume(state, record, Echo, output);
        ASSERT_LE(state.Current ? state.Current->Params.size() : 0U, fastcgi::MaxParamsBytes);
    }
    EXPECT_TRUE(state.Ended);
}

TEST(FastcgiStdin, Table) {
    Check({
        {"a body with a GET is read and dropped",
         Begin(1) + Params(1, "a") + Record(RecordType::Stdin, 1, std::string(4000, 'b')) +
             Record(RecordType::Stdin, 1) + Request(1, "b"),
         "out1 Q=a\nout1 \nend1 0 0\nout1 Q=b\nout1 \nend1 0 0\n", false},
        {"stdin before the params end changes nothing",
         Begin(1) + Record(RecordType::Stdin, 1, "body") + Params(1, "a"),
         "out1 Q=a\nout1 \nend1 0 0\n", false},
        {"data records are dropped too", Record(RecordType::Data, 1, "x") + Request(1, "a"),
         "out1 Q=a\nout1 \nend1 0 0\n", false},
    });
}

TEST(FastcgiAbortRequest, Table) {
    Check({
        {"before the params: ended, never served",
         Begin(1) + Record(RecordType::AbortRequest, 1) + Request(1, "b"),
         "end1 0 0\nout1 Q=b\nout1 \nend1 0 0\n", false},
        {"part-way through the params",
         Begin(1, false) + Record(RecordType::Params, 1, std::string(1, '\x01')) +
             Record(RecordType::AbortRequest, 1),
         "end1 0 0\n", true},
        {"after the answer: nothing more", Request(1, "a") + Record(RecordType::AbortRequest, 1),
         "out1 Q=a\nout1 \nend1 0 0\n", false},
        {"for another id: nothing", Begin(1) + Record(RecordType::AbortRequest, 2) + Params(1, "a"),
         "out1 Q=a\nout1 \nend1 0 0\n", false},
    });
}

TEST(FastcgiGetValues, Table) {
    std::string asked;
    AppendPair(asked, "FCGI_MAX_CONNS", "");
    AppendPair(asked, "FCGI_SOMETHING", "");
    AppendPair(asked, "FCGI_MPXS_CONNS", "");
    AppendPair(asked, "FCGI_MAX_REQS", "");
    std::string told;
    AppendPair(told, "FCGI_MAX_CONNS", "1024");
    AppendPair(told, "FCGI_MPXS_CONNS", "0");
    AppendPair(told, "FCGI_MAX_REQS", "1024");
    Check({
        {"known names answered, others left out", Record(RecordType::GetValues, 0, asked),
         "values " + told + "\n", false},
        {"nothing asked", Record(RecordType::GetValues, 0), "values \n", false},
        {"between the records of a request",
         Begin(1) + Record(RecordType::GetValues, 0, asked) + Params(1, "a"),
         "values " + told + "\nout1 Q=a\nout1 \nend1 0 0\n", false},
        {"with a request id: dropped", Record(RecordType::GetValues, 1, asked), "", false},
    });
}

TEST(FastcgiGetValues, TellsTheConnectionsThisProcessTakes) {
    // Fewer than 1,024 under a low descriptor limit.
    ConnectionState state;
    state.MaxConnections = 52;
    std::string asked;
    AppendPair(asked, "FCGI_MAX_REQS", "");
    AppendPair(asked, "FCGI_MAX_CONNS", "");
    std::string output;
    fastcgi::Consume(state, Record(RecordType::GetValues, 0, asked), Echo, output);
    std::string told;
    AppendPair(told, "FCGI_MAX_REQS", "52");
    AppendPair(told, "FCGI_MAX_CONNS", "52");
    EXPECT_EQ(Describe(output), "values " + told + "\n");
}

TEST(FastcgiOtherTypes, Table) {
    std::string other_version = Request(1, "a");
    other_version[0] = 2;
    Check({
        {"unknown type: told, the connection goes on",
         Record(static_cast<RecordType>(12), 0, "x") + Request(1, "a"),
         "unknown 12\nout1 Q=a\nout1 \nend1 0 0\n", false},
        {"a type only a responder sends", Record(RecordType::Stdout, 1, "x"), "unknown 6\n", false},
        {"type 0", Record(static_cast<RecordType>(0), 0), "unknown 0\n", false},
        {"another version ends the connection", other_version, "", true},
    });
}

TEST(FastcgiFraming, PaddingIsSkippedAndCutRecordsWait) {
    // BEGIN_REQUEST with 8 bytes of padding, then the rest of a request.
    std::string padded = Begin(1);
    padded[6] = 8;
    padded += std::string(8, 'p');
    EXPECT_EQ(Feed(padded + Params(1, "a")).Sent, "out1 Q=a\nout1 \nend1 0 0\n");

    const std::string request = Request(1, "a");
    const Fed cut = Feed(std::string_view(request).substr(0, 20));
    EXPECT_EQ(cut.Sent, "");
    EXPECT_TRUE(cut.MidRequest);
    EXPECT_FALSE(Feed(request).MidRequest);
    EXPECT_FALSE(Feed("").MidRequest);
}

// The record with padding bytes after its content, as Apache's proxy
// sends them; the padding is made of bytes that read as no header.
std::string Padded(std::string record, std::uint8_t padding) {
    record[6] = static_cast<char>(padding);
    return record + std::string(padding, 'p');
}

TEST(FastcgiFraming, PaddedRecordsCutAnywhere) {
    std::string pairs;
    AppendPair(pairs, "QUERY_STRING", "a");
    const std::string stream = Padded(Begin(1), 3) +
                               Padded(Record(RecordType::Params, 1, pairs), 7) +
                               Padded(Record(RecordType::Params, 1), 5) +
                               Padded(Record(RecordType::Stdin, 1), 1) + Request(1, "b");
    const std::string answered = "out1 Q=a\nout1 \nend1 0 0\nout1 Q=b\nout1 \nend1 0 0\n";
    // In two pieces cut at every byte, inside headers, contents and
    // paddings alike; then a byte at a time.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        ConnectionState state;
        std::string output;
        fastcgi::Consume(state, std::string_view(stream).substr(0, cut), Echo, output);
        fastcgi::Consume(state, std::string_view(stream).substr(cut), Echo, output);
        EXPECT_EQ(Describe(output), answered) << "cut after " << cut;
        EXPECT_FALSE(state.Ended) << "cut after " << cut;
    }
    EXPECT_EQ(Feed(stream, 1).Sent, answered);
}

// Fed in pieces with an output limit, the output taken away (sent) after
// each call, and called with no bytes while the state holds some: the
// records sent, with "held" after each call that left bytes held when
// calls is true.
std::string FeedLimited(std::string_view stream, std::size_t piece, std::size_t limit, bool calls) {
    ConnectionState state;
    std::string sent;
    const auto call = [&](std::string_view bytes) {
        std::string output;
        fastcgi::Consume(state, bytes, Echo, output, limit);
        sent += Describe(output);
        if (calls && fastcgi::Holding(state)) {
            sent += "held\n";
        }
    };
    for (std::size_t at = 0; at < stream.size(); at += piece) {
        call(stream.substr(at, piece));
        while (fastcgi::Holding(state)) {
            call({});
        }
    }
    return sent;
}

TEST(FastcgiOutputLimit, LaterRequestsWaitForTheOutputToGo) {
    const std::string three = Request(1, "a") + Request(1, "b") + Request(2, "c");
    const std::string a = "out1 Q=a\nout1 \nend1 0 0\n";
    const std::string b = "out1 Q=b\nout1 \nend1 0 0\n";
    const std::string c = "out2 Q=c\nout2 \nend2 0 0\n";
    const std::string all = a + b + c;
    // Past the limit after each answer: one answer per call, in order; the
    // last request's closing STDIN, held after its answer, is read by a
    // call that sends nothing.
    EXPECT_EQ(FeedLimited(three, three.size(), 0, true),
              "out1 Q=a\nout1 \nend1 0 0\nheld\n"
              "out1 Q=b\nout1 \nend1 0 0\nheld\n"
              "out2 Q=c\nout2 \nend2 0 0\nheld\n");
    // Within the limit: all at once, nothing held.
    EXPECT_EQ(FeedLimited(three, three.size(), 1000, true), all);
    // A request that does not keep the connection: what follows is never
    // read, so nothing is held to be served.
    EXPECT_EQ(FeedLimited(Request(1, "a", false) + Request(1, "b"), 1000, 0, true), a);
    // Held bytes that end part-way through a record, then the rest of it
    // in the next piece: nothing lost, nothing answered twice.
    for (const std::size_t piece : {1U, 7U, 40U, 57U}) {
        EXPECT_EQ(FeedLimited(three, piece, 0, false), all) << "in pieces of " << piece;
    }
}

TEST(FastcgiAnswer, LongPagesGoInSeveralRecords) {
    std::string output;
    fastcgi::AppendAnswer(output, 1, {std::string(fastcgi::MaxContentBytes + 10, 'p'), "", 0});
    EXPECT_EQ(Describe(output), "out1 " + std::string(fastcgi::MaxContentBytes, 'p') +
                                    "\nout1 pppppppppp\nout1 \nend1 0 0\n");
}

}  // namespace

// Fed in pieces to a responder that answers later: each request's answer
// (Echo's) is given only after the call that completed it, as the log's
// writer gives it once the request's line is stored; the records sent,
// with "awaiting" after each call that left an answer awaited, and
// "ended" when the connection ends.
std::string FeedAnsweredLater(std::string_view stream, std::size_t piece) {
    ConnectionState state;
    std::string sent;
    std::string params;
    const fastcgi::Responder later =
        [&params](std::string_view given) -> std::optional<fastcgi::Response> {
        params.assign(given);
        return std::nullopt;
    };
    const auto call = [&](std::string_view bytes) {
        std::string output;
        fastcgi::Consume(state, bytes, later, output);
        sent += Describe(output);
        if (fastcgi::AwaitingAnswer(state)) {
            sent += "awaiting\n";
        }
    };
    for (std::size_t at = 0; at < stream.size() && !state.Ended; at += piece) {
        call(stream.substr(at, piece));
        while (fastcgi::AwaitingAnswer(state)) {
            std::string output;
            fastcgi::Answered(state, Echo(params), output);
            sent += Describe(output);
            call({});
        }
    }
    return sent + (state.Ended ? "ended\n" : "");
}

TEST(FastcgiAnsweredLater, LaterRequestsWaitForTheAnswer) {
    const std::string a = "out1 Q=a\nout1 \nend1 0 0\n";
    const std::string b = "out1 Q=b\nout1 \nend1 0 0\n";
    const std::string c = "out2 Q=c\nout2 \nend2 0 0\n";
    const std::string three = Request(1, "a") + Request(1, "b") + Request(2, "c");
    const std::string in_order = "awaiting\n" + a + "awaiting\n" + b + "awaiting\n" + c;
    // Pipelined in one write: nothing after a request is looked at until
    // its answer is given; then the next, in order. The same a byte at a
    // time, and cut inside records.
    for (const std::size_t piece : {three.size(), std::size_t{1}, std::size_t{7}}) {
        EXPECT_EQ(FeedAnsweredLater(three, piece), in_order) << "pieces of " << piece;
    }
    // A request that does not keep the connection ends it once answered,
    // and the request behind it is never served.
    EXPECT_EQ(FeedAnsweredLater(Request(1, "a", false) + Request(2, "b"), 1000),
              "awaiting\n" + a + "ended\n");
    // Awaiting an answer is being part-way through a request: the
    // connection is not idle.
    ConnectionState state;
    std::string output;
    fastcgi::Consume(
        state, Request(1, "a"),
        [](std::string_view) -> std::optional<fastcgi::Response> { return {}; }, output);
    EXPECT_TRUE(fastcgi::MidRequest(state));
    EXPECT_FALSE(fastcgi::Holding(state));
}
