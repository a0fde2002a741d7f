// The quiz's form read for its words: what a well-made form gives, and why
// each kind of form that cannot serve is refused.
#include "report/reading/quiz_form.hpp"

#include <gtest/gtest.h>

#include <string>

namespace report::reading {

namespace {

// Every right answer of the key, by question: a form must offer them all.
// Options 1 to 8 are offered below, so any key fits.
std::string Fieldset(int question, const std::string& inner = {}) {
    std::string number = std::to_string(question);
    if (number.size() < 2) {
        number.insert(0, 1, '0');
    }
    std::string html = "<fieldset><legend>Question " + std::to_string(question) + "</legend>\n";
    html += inner.empty() ? "<p>Q" + std::to_string(question) + " asks</p>\n" : inner;
    for (int digit = 1; digit <= 8; ++digit) {
        html += "<label><input type=\"checkbox\" name=\"q\" value=\"a" + number +
                std::to_string(digit) + "\"> opt " + std::to_string(digit) + "</label>\n";
    }
    return html + "</fieldset>\n";
}

// A whole form: the quiz named in the first hidden field, the questions from
// first_question on with their fieldsets, then tail.
std::string Form(const std::string& head, int first_question = 1, const std::string& tail = {}) {
    std::string html =
        "<!DOCTYPE html><html><head><meta charset=\"windows-1252\"></head><body>"
        "<form>" +
        head;
    for (int question = first_question; question <= QuestionCount; ++question) {
        html += Fieldset(question);
    }
    return html + tail + "</form></body></html>";
}

const std::string Named =
    "<input type=\"hidden\" name=\"quiz\" value=\"geo\">\n"
    "<input type=\"hidden\" name=\"version\" value=\"1\">\n";

TEST(QuizForm, AWellMadeFormGivesItsQuizQuestionsAndOptions) {
    // Question 1 in its own words: text across lines, an entity, a label
    // tied by for=, an option with no label, a Windows-1252 letter.
    const std::string first =
        "<fieldset><legend>Question 1</legend>\n<p>Quel  est le\n plus long fleuve &amp; "
        "\xe9tang ?</p><p>not this one</p>\n"
        "<label><input type=\"checkbox\" value=\"a011\"> Le Rh\xf4ne</label>\n"
        "<input type=\"checkbox\" value=\"a012\" id=\"seine\"><label for=\"seine\">La "
        "<em>Seine</em></label>\n"
        "<input type=\"checkbox\" value=\"a013\">\n"
        "<label><input type=\"checkbox\" value=\"a014\"> La Loire</label>\n</fieldset>\n";
    // Question 2 has no paragraph: its legend is its text.
    const std::string second =
        "<fieldset><legend>Which cities?</legend>"
        "<label><input type=\"checkbox\" value=\"a021\">Toulouse</label>"
        "<label><input type=\"checkbox\" value=\"a023\">Bordeaux</label></fieldset>";
    const FormReading reading = ParseQuizForm(Form(Named + first + second, 3));
    ASSERT_TRUE(reading.Form) << reading.Problem;
    const QuizForm& form = *reading.Form;
    EXPECT_EQ(form.Quiz, "geo");
    EXPECT_EQ(QuestionHeading(&form, 1), "1. Quel est le plus long fleuve & \xc3\xa9tang ?");
    EXPECT_EQ(OptionName(&form, 1, 0), "Le Rh\xc3\xb4ne");
    EXPECT_EQ(OptionName(&form, 1, 1), "La Seine");
    EXPECT_EQ(OptionName(&form, 1, 2), "answer 3");  // listed without a label
    EXPECT_TRUE(form.Questions[0].Offered[2]);
    EXPECT_FALSE(form.Questions[0].Offered[4]);
    EXPECT_EQ(OptionName(&form, 1, 4), "answer 5");  // not listed at all
    EXPECT_EQ(OptionName(&form, 1, OtherDigitColumn), "another answer");
    EXPECT_EQ(QuestionHeading(&form, 2), "2. Which cities?");
    EXPECT_EQ(QuestionHeading(&form, 13), "13. Q13 asks");
    EXPECT_EQ(QuestionHeading(nullptr, 4), "4");
}

TEST(QuizForm, TheQuizNameIsTheFirstHiddenFieldAsTheLogHoldsIt) {
    // A character Windows-1252 lacks arrives in the log as its reference.
    const FormReading reading = ParseQuizForm(
        Form("<input type=\"text\" value=\"not me\"><input type=\"HIDDEN\" value=\"g&eacute;o "
             "&#321;\"><input type=\"hidden\" value=\"second\">"));
    ASSERT_TRUE(reading.Form) << reading.Problem;
    EXPECT_EQ(reading.Form->Quiz, "g\xe9o &#321;");
}

TEST(QuizForm, AFormThatCannotServeIsRefusedWithItsReason) {
    const std::string late_q1 = Fieldset(1);
    const struct {
        const char* What;
        std::string Html;
        const char* Problem;  // a part of the reason
    } cases[] = {
        {"empty", "", "is empty"},
        {"not HTML at all", std::string("\x00\x01\xff\xfe binary", 12), "is not an HTML page"},
        {"plain text", "just some words", "names no quiz"},
        {"no hidden field", Form(""), "names no quiz (no hidden field)"},
        {"an empty quiz name", Form("<input type=hidden value=\"\">"),
         "first hidden field is empty"},
        {"no answer field", "<form><input type=hidden value=geo></form>", "has no answer field"},
        {"a question not asked", Form(Named, 2), "question 1 is not asked"},
        {"a question asked in two places", Form(Named, 1, late_q1),
         "question 1 is asked in two places"},
        {"a question's answers split over two fieldsets",
         Form(Named, 1, "<fieldset><label><input type=radio value=a131></label></fieldset>"),
         "question 13 is asked in two places"},
        {"a value beyond the key's questions", Form(Named, 1, "<input type=checkbox value=a141>"),
         "\"a141\" is not"},
        {"a value without an answer digit", Form(Named, 1, "<input type=checkbox value=a05>"),
         "\"a05\" is not"},
        {"an answer digit out of 1 to 8", Form(Named, 1, "<input type=checkbox value=a059>"),
         "\"a059\" is not"},
    };
    for (const auto& c : cases) {
        const FormReading reading = ParseQuizForm(c.Html);
        EXPECT_FALSE(reading.Form) << c.What;
        EXPECT_NE(reading.Problem.find(c.Problem), std::string::npos)
            << c.What << ": " << reading.Problem;
    }
}

TEST(QuizForm, AnAnswerListedTwiceInItsQuestionIsRefused) {
    std::string html = Form(Named);
    const std::string twice = "<input type=\"checkbox\" value=\"a011\">";
    html.insert(html.find("</fieldset>"), twice);
    const FormReading reading = ParseQuizForm(html);
    EXPECT_FALSE(reading.Form);
    EXPECT_NE(reading.Problem.find("\"a011\" is listed twice"), std::string::npos)
        << reading.Problem;
}

TEST(QuizForm, ARightAnswerTheFormDoesNotOfferIsRefused) {
    // Question 1's right answer is 4 (the sample quiz's key): offer 1 to 3.
    std::string html = Form(Named, 2);
    const std::string first =
        "<fieldset><p>Q1</p><input type=checkbox value=a011><input type=checkbox value=a012>"
        "<input type=checkbox value=a013></fieldset>";
    html.insert(html.find("<fieldset>"), first);
    const FormReading reading = ParseQuizForm(html);
    EXPECT_FALSE(reading.Form);
    EXPECT_NE(reading.Problem.find("question 1's right answer 4 is not among its options"),
              std::string::npos)
        << reading.Problem;
}

TEST(QuizForm, AFormLargerThanTheBoundIsNotParsed) {
    std::string html = Form(Named);
    html.append(MaxFormBytes + 1 - html.size(), ' ');
    EXPECT_EQ(ParseQuizForm(html).Problem, "is larger than 1 MiB");
    html.pop_back();
    EXPECT_TRUE(ParseQuizForm(html).Form);
}

// Nesting the parser keeps is walked through; beyond its depth limit the
// parser drops the rest, and the form is refused with a reason, never a
// crash.
TEST(QuizForm, DeepNestingIsReadOrRefused) {
    const auto nested = [](int depth) {
        std::string divs;
        for (int k = 0; k < depth; ++k) {
            divs += "<div>";
        }
        return divs;
    };
    const FormReading kept = ParseQuizForm(Form(Named + nested(200)));
    ASSERT_TRUE(kept.Form) << kept.Problem;
    EXPECT_EQ(QuestionHeading(&*kept.Form, 13), "13. Q13 asks");
    const FormReading dropped = ParseQuizForm(Form(Named + nested(100000)));
    EXPECT_FALSE(dropped.Form);
    EXPECT_EQ(dropped.Problem, "has no answer field");
}

}  // namespace

}  // namespace report::reading
