// The report's reader of a quiz's form, on any bytes:
//  - a form it accepts names a quiz, asks every question and offers each
//    right answer of the key, as the outputs count on;
//  - no markup from the form reaches the HTML report: its question and
//    option names, written as the page writes them, hold no '<';
//  - parsing the same bytes twice gives the same form (nothing carried
//    over from one parse to the next).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_target.hpp"
#include "html/html_text.hpp"
#include "report/reading/quiz_form.hpp"

using namespace report::reading;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view html(reinterpret_cast<const char*>(data), size);
    const FormReading reading = ParseQuizForm(html);
    FUZZ_REQUIRE(reading.Form.has_value() == reading.Problem.empty());
    if (!reading.Form) {
        return 0;
    }
    const QuizForm& form = *reading.Form;
    FUZZ_REQUIRE(!form.Quiz.empty());
    std::string page;
    for (int question = 1; question <= QuestionCount; ++question) {
        const FormQuestion& asked = form.Questions[static_cast<std::size_t>(question - 1)];
        FUZZ_REQUIRE(asked.Listed);
        for (std::size_t column = 0; column < DigitColumns; ++column) {
            const std::string digit(1, static_cast<char>('1' + column));
            if (column < OtherDigitColumn && AnswerPoints(question, digit) > 0) {
                FUZZ_REQUIRE(asked.Offered[column]);
            }
            AppendHtmlUtf8Text(page, OptionName(&form, question, column));
        }
        AppendHtmlUtf8Text(page, QuestionHeading(&form, question));
    }
    FUZZ_REQUIRE(page.find('<') == std::string::npos);
    const FormReading again = ParseQuizForm(html);
    FUZZ_REQUIRE(again.Form && again.Form->Quiz == form.Quiz &&
                 QuestionHeading(&*again.Form, 1) == QuestionHeading(&form, 1));
    return 0;
}
