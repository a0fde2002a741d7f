/*
 * Checks the page composed for a submitted form, from the field table to the finished bytes. Form
 * fills a table, MarkerTemplate makes a template, Compose passes both to AnswerSubmission, and
 * ExpectedPage builds the same page independently for comparison. The error tests call
 * AnswerSubmission directly, to see what the page holds after a throw. HtmlEscape and
 * NumericReferenceAt are then tested on their own.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <utility>
#include <vector>

#include "driver/request.hpp"
#include "html/html_text.hpp"
#include "run/run_error.hpp"

namespace {

// The leading blank belongs to the text, as it does in " [1]". With the blank before each marker,
// the page shows two.
const std::string NoAnswer = " pas de r\xe9ponse.";
// Template lines end in CR LF, but page lines must end in these four bytes.
constexpr const char* LineEnd = "\n\r\r\n";

// A template with one marker per line, "M1 $$$$" to "M<count> $$$$", then
// a closing line.
std::string MarkerTemplate(int count) {
    std::string bytes = "<html>\r\n";
    for (int k = 1; k <= count; ++k) {
        bytes += 'M';
        bytes += std::to_string(k);
        bytes += " $$$$\r\n";
    }
    return bytes + "</html>\r\n";
}

// The page that MarkerTemplate(texts.size()) gives with these texts.
std::string ExpectedPage(const std::vector<std::string>& texts) {
    std::string page = std::string("<html>") + LineEnd;
    for (std::size_t k = 0; k < texts.size(); ++k) {
        page += 'M';
        page += std::to_string(k + 1);
        page += ' ';
        page += texts[k];
        page += LineEnd;
    }
    return page + "</html>" + LineEnd;
}

// Only values are set, and by position; the names stay empty, so these tests rely on where a field
// stands in the table.
FieldTable Form(const std::string& last_name, const std::string& first_name,
                const std::string& further, const std::vector<std::string>& answers) {
    FieldTable table;
    table[2].Value = last_name;
    table[3].Value = first_name;
    table[4].Value = further;
    for (std::size_t k = 0; k < answers.size(); ++k) {
        table[FirstAnswerIndex + k].Value = answers[k];
    }
    return table;
}

std::string Compose(const FieldTable& table, const std::string& template_bytes,
                    char separator = '.') {
    PageTemplate page_template{true, false, template_bytes, 0};
    std::string page;
    AnswerSubmission(page_template, table, separator, page);
    return page;
}

// Texts for markers 1 to 3, then questions 1 to 13.
std::vector<std::string> Texts(const std::string& names, const std::string& further,
                               const std::string& mark, std::vector<std::string> answers) {
    std::vector<std::string> texts{names, further, mark};
    // Pads the unanswered questions up to 13, which with the three texts above makes sixteen. A
    // longer list would be cut here.
    answers.resize(13, NoAnswer);
    texts.insert(texts.end(), answers.begin(), answers.end());
    return texts;
}

struct PageCase {
    const char* What;
    FieldTable Table;
    std::vector<std::string> Texts;
};
// GoogleTest finds this by argument type and prints the case's description in place of its raw
// bytes.
void PrintTo(const PageCase& c, std::ostream* os) {
    *os << c.What;
}

class ComposeTest : public testing::TestWithParam<PageCase> {};

TEST_P(ComposeTest, FillsTheSixteenMarkers) {
    EXPECT_EQ(Compose(GetParam().Table, MarkerTemplate(16)), ExpectedPage(GetParam().Texts))
        << GetParam().What;
}

// An answer value is one letter, a two-digit question and the choice: "a013" is choice 3 of
// question 1. Values are taken in table order, so "a021" after "a031" is too late for question 2
// and shows up as question 13. "a0" is too short to match, and it also keeps "a014" behind it from
// being shown. The " & " between the names depends on the second name alone and is not escaped,
// unlike an ampersand inside a name.
INSTANTIATE_TEST_SUITE_P(
    Forms, ComposeTest,
    testing::Values(
        PageCase{"names joined", Form("Alpha", "Beta", "3B", {}),
                 Texts("Alpha & Beta", "3B", "0.0", {})},
        PageCase{"second name empty", Form("Alpha", "", "", {}), Texts("Alpha", "", "0.0", {})},
        PageCase{"first name empty", Form("", "Beta", "", {}), Texts(" & Beta", "", "0.0", {})},
        PageCase{"request texts are escaped",
                 Form("<b>", "O'Neil & \"Co\"", "\xe9<", {"a01<", "a02&"}),
                 Texts("&lt;b&gt; & O&#39;Neil &amp; &quot;Co&quot;", "\xe9&lt;", "0.0",
                       {" [&lt;]", " [&amp;]"})},
        PageCase{"several answers and question 13",
                 Form("A", "", "", {"a011", "a013", "a024", "a133"}),
                 Texts("A", "", "0.0",
                       {" [1] , [3]", " [4]", NoAnswer, NoAnswer, NoAnswer, NoAnswer, NoAnswer,
                        NoAnswer, NoAnswer, NoAnswer, NoAnswer, NoAnswer, " [3]"})},
        PageCase{"out of order: the stuck entry becomes question 13",
                 Form("A", "", "", {"a031", "a021"}),
                 Texts("A", "", "1.0",
                       {NoAnswer, NoAnswer, " [1]", NoAnswer, NoAnswer, NoAnswer, NoAnswer,
                        NoAnswer, NoAnswer, NoAnswer, NoAnswer, NoAnswer, " [1]"})},
        PageCase{"question 13 twice: only the first is shown",
                 Form("A", "", "", {"a014", "a134", "a131"}),
                 Texts("A", "", "2.0",
                       {" [4]", NoAnswer, NoAnswer, NoAnswer, NoAnswer, NoAnswer, NoAnswer,
                        NoAnswer, NoAnswer, NoAnswer, NoAnswer, NoAnswer, " [4]"})},
        PageCase{"question 13 unanswered", Form("A", "", "", {"a014", "a123"}),
                 Texts("A", "", "2.0",
                       {" [4]", NoAnswer, NoAnswer, NoAnswer, NoAnswer, NoAnswer, NoAnswer,
                        NoAnswer, NoAnswer, NoAnswer, NoAnswer, " [3]", NoAnswer})},
        PageCase{"a three-character value lists an empty answer",
                 Form("A", "", "", {"a01", "a014"}), Texts("A", "", "1.0", {" [] , [4]"})},
        PageCase{"short values match nothing", Form("A", "", "", {"a0", "a014"}),
                 Texts("A", "", "0.0", {})}));

TEST(ComposeMarkers, MarkersAfterTheSixteenthAreCopiedUnchanged) {
    const std::string page = Compose(Form("A", "", "", {}), MarkerTemplate(17));
    std::vector<std::string> texts = Texts("A", "", "0.0", {});
    texts.emplace_back("$$$$");
    EXPECT_EQ(page, ExpectedPage(texts));
}

TEST(ComposeMarkers, TheRestFollowsTheLineRules) {
    // After the last substitution: a lone CR and CR CR LF end lines, an LF
    // alone does not, and a byte 26 ends the template.
    const std::string tail = "a\rb\r\r\nc\nd\r\ne\x1a$$$$\r\nz";
    const std::string page = Compose(Form("A", "", "", {}), MarkerTemplate(16) + tail);
    // In "b", CR, CR LF, the first CR ends the line and CR LF ends an empty one, hence two line
    // ends after "b". The "e" before byte 26 still gets its line end, while the marker and "z"
    // after that byte are gone.
    const std::string expected = ExpectedPage(Texts("A", "", "0.0", {})) + "a" + LineEnd + "b" +
                                 LineEnd + LineEnd + "c\nd" + LineEnd + "e" + LineEnd;
    EXPECT_EQ(page, expected);
}

TEST(ComposeMarkers, FewerMarkersFillWhatThereIs) {
    const std::string page = Compose(Form("A", "", "", {"a014"}), MarkerTemplate(4));
    // The page stops with the template: the twelve questions without a marker leave no trace.
    EXPECT_EQ(page, ExpectedPage({"A", "", "1.0", " [4]"}));
}

TEST(ComposeMarkers, MarkUsesTheDecimalSeparator) {
    EXPECT_EQ(Compose(Form("A", "", "", {"a014"}), "$$$$\r\n$$$$\r\n$$$$\r\n", ','),
              "A\n\r\r\n\n\r\r\n1,0\n\r\r\n");
}

TEST(ComposeErrors, MissingTemplateWritesTheLostLineThenRaises) {
    // A default-constructed template stands for one that could not be loaded.
    PageTemplate missing;
    std::string page;
    EXPECT_THROW(AnswerSubmission(missing, Form("A", "B", "C", {}), '.', page),
                 run::InputOutputError);
    EXPECT_EQ(page, std::string("Vous avez perdu") + LineEnd);
}

TEST(ComposeErrors, ConversionErrorCutsThePageAfterTheSecondMarker) {
    PageTemplate page_template{true, false, MarkerTemplate(16), 0};
    std::string page;
    // "XY" is not a number. The names and the further text are already written when the conversion
    // fails at the third marker, so the lines before it survive in the page. The unfinished "M3 "
    // line is not there.
    EXPECT_THROW(AnswerSubmission(page_template, Form("A", "", "3B", {"aXY1"}), '.', page),
                 run::ConversionError);
    EXPECT_EQ(page, std::string("<html>") + LineEnd + "M1 A" + LineEnd + "M2 3B" + LineEnd);
}

TEST(HtmlEscape, ReplacesTheFiveCharactersOnly) {
    // Bytes above 127 pass through unchanged, one byte per character.
    EXPECT_EQ(HtmlEscape("a&b<c>d\"e'f\xe9\x80"), "a&amp;b&lt;c&gt;d&quot;e&#39;f\xe9\x80");
    EXPECT_EQ(HtmlEscape(""), "");
}

// A browser sends what a Windows-1252 form cannot hold as a numeric
// reference: a well-formed one is the character, anything else stays text.
TEST(HtmlEscape, NumericReferences) {
    // Accepted references are copied as written, with their leading zeros and the case of the x.
    // The bounds are tested from both sides: 10FFFF passes while 1114112, one more, does not; 32
    // passes while 9, 127 and 9F, being controls, do not. D800 and 57343 are the two ends of the
    // surrogate range. The twenty-digit number does not fit in 64 bits, so it must not wrap round
    // to a valid character. In "&#&#65;" only the first ampersand is escaped, and the scan still
    // finds the reference behind it.
    const std::pair<const char*, const char*> cases[] = {
        {"&#321;ukasz", "&#321;ukasz"},
        {"&#x141;ukasz", "&#x141;ukasz"},
        {"&#X141;", "&#X141;"},
        {"&#x1F600;", "&#x1F600;"},
        {"&#x10FFFF;", "&#x10FFFF;"},
        {"&#00065;", "&#00065;"},
        {"a&#32;b&#233;", "a&#32;b&#233;"},
        // Not references, or naming nothing a page may show.
        {"&#;", "&amp;#;"},
        {"&#x;", "&amp;#x;"},
        {"&#x110000;", "&amp;#x110000;"},
        {"&#1114112;", "&amp;#1114112;"},
        {"&#99999999999999999999;", "&amp;#99999999999999999999;"},
        {"&#0;", "&amp;#0;"},
        {"&#12", "&amp;#12"},
        {"&#12 ;", "&amp;#12 ;"},
        {"&#xD800;", "&amp;#xD800;"},
        {"&#57343;", "&amp;#57343;"},
        {"&#9;", "&amp;#9;"},
        {"&#127;", "&amp;#127;"},
        {"&#x85;", "&amp;#x85;"},
        {"&#x9F;", "&amp;#x9F;"},
        {"&#-5;", "&amp;#-5;"},
        {"&#12a;", "&amp;#12a;"},
        {"&#xG1;", "&amp;#xG1;"},
        {"&amp;", "&amp;amp;"},
        {"&#60;script&#62;", "&#60;script&#62;"},
        {"&#&#65;", "&amp;#&#65;"},
        {"&", "&amp;"},
    };
    for (const auto& [text, escaped] : cases) {
        EXPECT_EQ(HtmlEscape(text), escaped) << text;
    }
}

TEST(NumericReferenceAt, ReadsTheCharacterAndTheLength) {
    const auto decimal = NumericReferenceAt("&#321;ukasz");
    ASSERT_TRUE(decimal);
    EXPECT_EQ(decimal->Character, U'\x141');
    // The length runs from the ampersand through the semicolon; the text that follows is not
    // counted.
    EXPECT_EQ(decimal->Length, 6u);
    const auto hex = NumericReferenceAt("&#xa0;");
    ASSERT_TRUE(hex);
    EXPECT_EQ(hex->Character, U'\xA0');
    // A reference counts only at the very start of the text, not further on.
    EXPECT_FALSE(NumericReferenceAt("x&#65;"));
}

}  // namespace
