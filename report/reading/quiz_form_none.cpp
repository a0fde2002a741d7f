// Where the report is built without an HTML parser (the Windows build,
// which carries no library beyond the system's), a form is refused with the
// reason and the report numbers the questions as it does without one.
#include "report/reading/quiz_form.hpp"

namespace report::reading {

FormReading ParseQuizForm(std::string_view /*html*/) {
    return {std::nullopt, "cannot be read: this build of the report reads no forms (Windows)"};
}

}  // namespace report::reading
