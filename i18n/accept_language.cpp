// The Accept-Language header, read as a browser writes it: language ranges
// separated by commas, each with an optional ";q=" weight from 0 to 1 with
// at most three decimals. The reader is strict about what it takes and
// lenient about what it skips: an entry it cannot read is left out, the
// rest still count. Anything the client sends is bounded twice: a header
// longer than MaxHeaderBytes is English outright, and at most MaxEntries
// entries are looked at, so no header costs more than one short walk.
#include <algorithm>
#include <cstddef>
#include <optional>

#include "i18n/language.hpp"

namespace i18n {

namespace {

constexpr std::size_t MaxHeaderBytes = MaxAcceptLanguageBytes;
constexpr std::size_t MaxEntries = MaxAcceptLanguageEntries;

constexpr int FullWeight = 1000;  // q=1, in thousandths

std::string_view Trimmed(std::string_view text) {
    const std::size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos) {
        return {};
    }
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsAlphanumeric(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A language range: "*", or subtags of 1 to 8 letters or digits (the first
// letters only) joined by '-'.
bool IsLanguageRange(std::string_view range) {
    if (range == "*") {
        return true;
    }
    constexpr std::size_t MaxSubtag = 8;
    std::size_t length = 0;
    bool first = true;
    for (const char c : range) {
        if (c == '-') {
            if (length == 0) {
                return false;
            }
            length = 0;
            first = false;
        } else if (IsAlphanumeric(c) && (!first || !IsDigit(c)) && ++length <= MaxSubtag) {
            continue;
        } else {
            return false;
        }
    }
    return length != 0;
}

// "q=0.5" as 500; none for anything that is not a weight.
std::optional<int> Weight(std::string_view parameter) {
    if (parameter.size() < 3 || (parameter[0] != 'q' && parameter[0] != 'Q') ||
        parameter[1] != '=') {
        return std::nullopt;
    }
    const std::string_view value = parameter.substr(2);
    const char whole = value[0];
    if (whole != '0' && whole != '1') {
        return std::nullopt;
    }
    if (value.size() == 1) {
        return whole == '1' ? FullWeight : 0;
    }
    const std::string_view decimals = value.substr(2);
    if (value[1] != '.' || decimals.size() > 3 ||
        !std::all_of(decimals.begin(), decimals.end(), IsDigit)) {
        return std::nullopt;
    }
    int thousandths = 0;
    int scale = 100;
    for (const char digit : decimals) {
        thousandths += (digit - '0') * scale;
        scale /= 10;
    }
    if (whole == '1') {
        return thousandths == 0 ? std::optional(FullWeight) : std::nullopt;
    }
    return thousandths;
}

}  // namespace

std::string_view LanguageOfAcceptLanguage(std::string_view header,
                                          std::span<const std::string_view> offered) {
    if (header.size() > MaxHeaderBytes || offered.empty()) {
        return English;
    }
    std::string_view best = English;
    int best_weight = 0;
    std::size_t entries = 0;
    while (!header.empty() && entries < MaxEntries) {
        const std::size_t end = std::min(header.find(','), header.size());
        const std::string_view entry = header.substr(0, end);
        header.remove_prefix(std::min(end + 1, header.size()));
        const std::size_t semicolon = std::min(entry.find(';'), entry.size());
        const std::string_view range = Trimmed(entry.substr(0, semicolon));
        if (range.empty()) {
            continue;  // "a,,b" and a header's trailing comma hold empty entries
        }
        ++entries;
        std::optional<int> weight = FullWeight;
        if (semicolon < entry.size()) {
            // Only the weight is known; any other parameter makes the
            // entry one this reader cannot vouch for.
            weight = Weight(Trimmed(entry.substr(semicolon + 1)));
        }
        if (!weight || !IsLanguageRange(range) || *weight <= best_weight) {
            continue;
        }
        const std::string_view code = range == "*" ? offered.front() : LanguageCodeOf(range);
        const std::string_view found = OfferedLanguage(code, offered);
        if (!found.empty()) {
            best = found;
            best_weight = *weight;
        }
    }
    return best;
}

}  // namespace i18n
