/*
 * Cuts the query at its raw "=" and "&" in one pass from left to right and only then decodes the
 * stored entries in place, so an escaped "&" or "=" inside a value cannot split it.
 */
#include "form/split_query.hpp"

#include "form/url_decode.hpp"

std::size_t SplitQuery(FieldTable& table, std::string_view query) {
    std::size_t count = 0;
    std::size_t cursor = 0;
    while (count < table.size()) {
        const std::size_t equals = query.find('=', cursor);
        if (equals == std::string_view::npos) {
            break;
        }
        FieldPair& pair = table[count];
        // Only "=" ends a name: "a&b=1" gives one pair, named "a&b".
        pair.Name.assign(query.substr(cursor, equals - cursor));
        cursor = equals + 1;
        const std::size_t ampersand = query.find('&', cursor);
        // Counted before the search result is tested, so a last pair with no "&" is included.
        ++count;
        if (ampersand == std::string_view::npos) {
            pair.Value.assign(query.substr(cursor));
            break;
        }
        pair.Value.assign(query.substr(cursor, ampersand - cursor));
        cursor = ampersand + 1;
    }
    return count;
}

std::size_t DecodeQuery(FieldTable& table, std::string_view query) {
    const std::size_t count = SplitQuery(table, query);
    for (std::size_t k = 0; k < count; ++k) {
        UrlDecode(table[k].Name);
        if (!table[k].Value.empty()) {
            UrlDecode(table[k].Value);
        }
    }
    return count;
}
