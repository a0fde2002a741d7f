// The FastCGI record stream of one connection, fed any bytes: the raw
// stream a client could send, cut into pieces where the first input byte
// says. Properties:
// - no crash, and the connection's memory stays bounded: less than one
//   record waiting, parameters within their limit;
// - every request served is answered exactly once: each call of the
//   responder gives one END_REQUEST with its status, and no other
//   END_REQUEST carries that status;
// - what is sent is a well-formed record stream of the responder's types;
// - the answer does not depend on how the stream was cut, nor on the
//   output limit (past it, the bytes that follow are held, at most one
//   piece, and served by calls with no bytes once the output is sent).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fastcgi/records.hpp"
#include "fuzz/fuzz_target.hpp"

namespace {

// An application status no other answer carries.
constexpr std::uint32_t ServedStatus = 0x5E4FEDU;

// The END_REQUEST records that carry ServedStatus; every record checked.
std::size_t CountServedEnds(std::string_view output) {
    std::size_t served = 0;
    std::size_t at = 0;
    while (at < output.size()) {
        FUZZ_REQUIRE(output.size() - at >= fastcgi::HeaderBytes);
        FUZZ_REQUIRE(static_cast<std::uint8_t>(output[at]) == fastcgi::Version);
        const auto type = static_cast<fastcgi::RecordType>(output[at + 1]);
        const std::size_t length = fastcgi::ReadNumber(output, at + 4, 2);
        const std::size_t padding = fastcgi::ReadNumber(output, at + 6, 1);
        FUZZ_REQUIRE(output.size() - at - fastcgi::HeaderBytes >= length + padding);
        FUZZ_REQUIRE(type == fastcgi::RecordType::Stdout || type == fastcgi::RecordType::Stderr ||
                     type == fastcgi::RecordType::EndRequest ||
                     type == fastcgi::RecordType::GetValuesResult ||
                     type == fastcgi::RecordType::UnknownType);
        if (type == fastcgi::RecordType::EndRequest) {
            FUZZ_REQUIRE(length == 8);
            served +=
                fastcgi::ReadNumber(output, at + fastcgi::HeaderBytes, 4) == ServedStatus ? 1 : 0;
        }
        at += fastcgi::HeaderBytes + length + padding;
    }
    return served;
}

struct Outcome {
    std::string Output;
    std::size_t Served = 0;
    bool Ended = false;
};

Outcome Run(std::string_view stream, std::size_t piece, std::size_t limit) {
    Outcome outcome;
    fastcgi::ConnectionState state;
    const fastcgi::Responder respond = [&outcome](std::string_view params) {
        FUZZ_REQUIRE(fastcgi::PairsWellFormed(params));
        ++outcome.Served;
        return fastcgi::Response{
            std::string(fastcgi::ParameterValue(params, "QUERY_STRING").value_or("")), "",
            ServedStatus};
    };
    // Each call's output is sent (taken away) before the next call.
    const auto call = [&](std::string_view bytes) {
        std::string output;
        fastcgi::Consume(state, bytes, respond, output, limit);
        outcome.Output += output;
        FUZZ_REQUIRE(state.Unparsed.size() <
                     fastcgi::HeaderBytes + fastcgi::MaxContentBytes + 255 + 1);
        FUZZ_REQUIRE(!state.Current || state.Current->Params.size() <= fastcgi::MaxParamsBytes);
        FUZZ_REQUIRE(state.Held.size() <= piece);
    };
    for (std::size_t at = 0; at < stream.size(); at += piece) {
        call(stream.substr(at, piece));
        while (fastcgi::Holding(state)) {
            call({});
        }
    }
    outcome.Ended = state.Ended;
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto first = static_cast<std::uint8_t>(input[0]);
    const std::size_t piece = first == 0 ? size : first;
    // An odd first byte: an output limit of a few records.
    const std::size_t limit = (first & 1U) != 0 ? first : fastcgi::UnlimitedOutput;
    const std::string_view stream = input.substr(1);
    const Outcome cut = Run(stream, piece, limit);
    FUZZ_REQUIRE(CountServedEnds(cut.Output) == cut.Served);
    const Outcome whole = Run(stream, stream.size() + 1, fastcgi::UnlimitedOutput);
    FUZZ_REQUIRE(whole.Output == cut.Output);
    FUZZ_REQUIRE(whole.Served == cut.Served);
    FUZZ_REQUIRE(whole.Ended == cut.Ended);
    return 0;
}
