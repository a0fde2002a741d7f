// Reading the time separator out of a strftime-style time format, for
// platforms whose regional settings give a format rather than a separator.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The text between the hour and the minute of the format: ":" for "%T" and
// "%R", "." for "%H.%M.%S", empty when the format shows no hour followed by
// a minute.
std::string TimeSeparatorFromFormat(std::string_view format);

}  // namespace platform
