// The pieces of the catalog's lookups that need no catalog, for the
// implementations and their tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "i18n/catalog.hpp"

namespace i18n {

// The sample number whose rendering tells a language's NumberStyle, and
// its context in the catalog.
inline constexpr std::string_view NumberContext = "number format";
// TRANSLATORS: the number 1234.5 as the language writes it, with its
// thousands separator and its decimal separator ("1 234,5", the space a
// narrow no-break space). Only '.' or ',' can be the decimal separator.
inline constexpr std::string_view NumberSample = LaterIn("number format", "1234.5");

// The entry every catalog translates with the language's own name: its
// being translated tells that the catalog was found.
inline constexpr std::string_view NameContext = "language name";
// TRANSLATORS: the language's own name, on the link that switches to it
// ("Français").
inline constexpr std::string_view NameMessage = LaterIn("language name", "English");

// The style a sample as "1 234,5" gives; none when it is not one.
std::optional<NumberStyle> NumberStyleOfSample(std::string_view sample);

// The count's digits with thousands between each group of three.
std::string GroupedDigits(std::uint64_t count, std::string_view thousands);

}  // namespace i18n
