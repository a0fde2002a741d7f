/*
 * Turns a quiz page's HTML into a form holding its quiz name and, for each question, its text and
 * the answers offered, or gives the reason the page cannot serve. libxml2 builds the tree, one
 * walk collects the label texts by field id, and a second walk in document order hands the inputs
 * to a builder that fills the form. The first problem met stops that walk and is the one reported.
 * Only a page walked to its end is checked as a whole, for its quiz name and against the key's
 * right answers.
 */
#include "report/reading/quiz_form.hpp"

#include "i18n/catalog.hpp"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "report/reading/reader_text.hpp"

namespace report::reading {

namespace {

// Frees the whole tree at once, so every node pointer taken from it ends with the Document.
struct DocumentDeleter {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using Document = std::unique_ptr<xmlDoc, DocumentDeleter>;

// Tag names match in any letter case. The type is tested first, so callers may pass text nodes,
// comments or the document node and get false.
bool NameIs(const xmlNode* node, const char* name) {
    return node->type == XML_ELEMENT_NODE && node->name != nullptr &&
           xmlStrcasecmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

// The attribute's value, empty when the element has none.
std::string Attribute(const xmlNode* node, const char* name) {
    for (const xmlAttr* attribute = node->properties; attribute != nullptr;
         attribute = attribute->next) {
        if (attribute->name != nullptr &&
            xmlStrcasecmp(attribute->name, reinterpret_cast<const xmlChar*>(name)) == 0) {
            std::string value;
            // A value may be split over several child nodes, so their contents are joined. An
            // attribute present without a value gives an empty string, just as an absent one does.
            for (const xmlNode* child = attribute->children; child != nullptr;
                 child = child->next) {
                if (child->content != nullptr) {
                    value += reinterpret_cast<const char*>(child->content);
                }
            }
            return value;
        }
    }
    return {};
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The text of every text node under node, in document order, its blanks
// made single spaces and none at either end. Walked without recursion: a
// page may nest deeply.
std::string TextOf(const xmlNode* node) {
    std::string raw;
    const xmlNode* current = node->children;
    while (current != nullptr) {
        if ((current->type == XML_TEXT_NODE || current->type == XML_CDATA_SECTION_NODE) &&
            current->content != nullptr) {
            raw += reinterpret_cast<const char*>(current->content);
        }
        // Only elements are entered; any other node is passed by way of its next sibling.
        if (current->type == XML_ELEMENT_NODE && current->children != nullptr) {
            current = current->children;
            continue;
        }
        // Climbs until an ancestor has a following sibling. Reaching the starting node ends the
        // walk before its own siblings could be taken for its content.
        while (current != nullptr && current->next == nullptr) {
            current = current->parent;
            if (current == node) {
                current = nullptr;
            }
        }
        if (current != nullptr) {
            current = current->next;
        }
    }
    std::string text;
    bool blank = false;
    // A run of blanks is only remembered, and written as one space when a further character
    // follows: "\n A  b " becomes "A b". Nothing is added between nodes, so a word split by markup
    // stays whole.
    for (const char c : raw) {
        if (IsBlank(c)) {
            blank = true;
            continue;
        }
        if (blank && !text.empty()) {
            text += ' ';
        }
        blank = false;
        text += c;
    }
    return text;
}

// The next element after node in document order, within the document.
const xmlNode* NextInOrder(const xmlNode* node) {
    // What comes back can be a text node or a comment as well as an element, so callers test it
    // with NameIs. After the last node the climb passes the document, which has no parent, and
    // gives null.
    if (node->type == XML_ELEMENT_NODE && node->children != nullptr) {
        return node->children;
    }
    while (node != nullptr && node->next == nullptr) {
        node = node->parent;
    }
    return node == nullptr ? nullptr : node->next;
}

// The nearest enclosing element of that name; the node itself is not considered.
const xmlNode* Ancestor(const xmlNode* node, const char* name) {
    for (const xmlNode* up = node->parent; up != nullptr; up = up->parent) {
        if (NameIs(up, name)) {
            return up;
        }
    }
    return nullptr;
}

// A fieldset's question: its first paragraph, else its legend.
std::string QuestionTextOf(const xmlNode* fieldset) {
    std::string legend;
    for (const xmlNode* node = fieldset->children; node != nullptr;) {
        // A paragraph without text does not settle the question: the search goes on to the next
        // one, at any depth in the fieldset.
        if (NameIs(node, "p")) {
            std::string text = TextOf(node);
            if (!text.empty()) {
                return text;
            }
        }
        if (legend.empty() && NameIs(node, "legend")) {
            legend = TextOf(node);
        }
        node = NextInOrder(node);
        // Stay within the fieldset.
        const xmlNode* up = node;
        // NextInOrder knows no bound but the document, so each step is checked by climbing back to
        // the fieldset. A null node also ends here.
        while (up != nullptr && up != fieldset) {
            up = up->parent;
        }
        if (up == nullptr) {
            break;
        }
    }
    return legend;
}

// Changes ASCII letters only, whatever the locale; bytes of UTF-8 sequences stay as they are.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return text;
}

// What one answer field of the form says; a problem when it breaks the
// key's layout.
struct FormBuilder {
    QuizForm Form;
    // The fieldset each question was first met in, borrowed from the tree; null is a place too,
    // for fields outside any fieldset.
    std::array<const xmlNode*, QuestionCount> Fieldsets{};
    bool QuizNamed = false;
    bool AnyAnswer = false;
    std::string Problem;

    void Answer(const xmlNode* input, const std::map<std::string, std::string>& labels_for) {
        const std::string value = Attribute(input, "value");
        const std::optional<int> question = AnswerQuestionOf(value);
        const std::size_t column = DigitColumnOf(AnswerDigitOf(value));
        // The range test must come before the value is used as an index: question 1 goes to slot
        // 0, and OtherDigitColumn marks a digit that is no answer.
        if (!question || *question < 1 || *question > QuestionCount || column == OtherDigitColumn) {
            Problem = i18n::Fill(i18n::Tr("does not match the key's layout: the answer value "
                                          "\"{}\" is not a letter, a question 01 to 13 and an "
                                          "answer digit 1 to 8"),
                                 {value});
            return;
        }
        AnyAnswer = true;
        const auto q = static_cast<std::size_t>(*question - 1);
        FormQuestion& asked = Form.Questions[q];
        const xmlNode* fieldset = Ancestor(input, "fieldset");
        if (!asked.Listed) {
            asked.Listed = true;
            Fieldsets[q] = fieldset;
            // The text is taken once, with the question's first answer; later answers only have to
            // share that fieldset.
            asked.Text = fieldset != nullptr ? QuestionTextOf(fieldset) : std::string();
        } else if (Fieldsets[q] != fieldset) {
            Problem = i18n::Fill(
                i18n::Tr("does not match the key's layout: question {} is asked in two places"),
                {std::to_string(*question)});
            return;
        }
        if (asked.Offered[column]) {
            Problem = i18n::Fill(
                i18n::Tr("does not match the key's layout: the answer \"{}\" is listed twice"),
                {value});
            return;
        }
        asked.Offered[column] = true;
        // A label around the field wins over one tied to it by for=. With neither, the option is
        // still offered but its text is left unset.
        if (const xmlNode* label = Ancestor(input, "label"); label != nullptr) {
            asked.Options[column] = TextOf(label);
        } else if (const std::string id = Attribute(input, "id"); !id.empty()) {
            if (const auto found = labels_for.find(id); found != labels_for.end()) {
                asked.Options[column] = found->second;
            }
        }
    }

    void CheckAgainstKey() {
        for (int question = 1; question <= QuestionCount && Problem.empty(); ++question) {
            const FormQuestion& asked = Form.Questions[static_cast<std::size_t>(question - 1)];
            if (!asked.Listed) {
                Problem = i18n::Fill(
                    i18n::Tr("does not match the key's layout: question {} is not asked"),
                    {std::to_string(question)});
                return;
            }
            for (std::size_t column = 0; column < OtherDigitColumn; ++column) {
                // Column 0 stands for answer "1", column 2 for "3".
                const std::string digit(1, static_cast<char>('1' + column));
                // Only answers that earn points must be offered; a missing wrong answer passes.
                if (AnswerPoints(question, digit) > 0 && !asked.Offered[column]) {
                    Problem = i18n::Fill(i18n::Tr("does not match the key's layout: question "
                                                  "{}'s right answer {} is not among its options"),
                                         {std::to_string(question), digit});
                    return;
                }
            }
        }
    }
};

// The labels tied to a field by for=, by the field's id.
std::map<std::string, std::string> LabelsFor(const xmlNode* root) {
    std::map<std::string, std::string> labels_for;
    for (const xmlNode* node = root; node != nullptr; node = NextInOrder(node)) {
        if (NameIs(node, "label")) {
            const std::string target = Attribute(node, "for");
            if (!target.empty()) {
                // When several labels name the same id, emplace keeps the first.
                labels_for.emplace(target, TextOf(node));
            }
        }
    }
    return labels_for;
}

// Why a form walked whole cannot serve; empty when it can.
void CheckWhole(FormBuilder& builder) {
    // The order decides which reason is given, and QuizNamed tells a missing hidden field from an
    // empty one.
    if (!builder.QuizNamed) {
        builder.Problem = i18n::Tr("names no quiz (no hidden field)");
    } else if (builder.Form.Quiz.empty()) {
        builder.Problem = i18n::Tr("names no quiz (its first hidden field is empty)");
    } else if (!builder.AnyAnswer) {
        builder.Problem = i18n::Tr("has no answer field");
    } else {
        builder.CheckAgainstKey();
    }
}

}  // namespace

FormReading ParseQuizForm(std::string_view html) {
    if (html.empty() || html.size() > MaxFormBytes) {
        return {std::nullopt, std::string(html.empty() ? i18n::Tr("is empty")
                                                       : i18n::Tr("is larger than 1 MiB"))};
    }
    // The page's own charset declaration decides; without one, the quiz's
    // own charset, Windows-1252, which its forms are written in.
    xmlInitParser();
    // The size check above has to stay ahead of this narrowing to int.
    const int size = static_cast<int>(html.size());
    // Malformed markup still yields a tree; the options keep libxml2 from printing messages and
    // from using the network.
    Document doc(htmlReadMemory(html.data(), size, nullptr, nullptr,
                                HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET));
    if (!doc || xmlDocGetRootElement(doc.get()) == nullptr) {
        return {std::nullopt, std::string(i18n::Tr("is not an HTML page"))};
    }
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    // Gathered before the inputs are visited, since a label may stand after its field.
    const std::map<std::string, std::string> labels_for = LabelsFor(root);
    FormBuilder builder;
    for (const xmlNode* node = root; node != nullptr && builder.Problem.empty();
         node = NextInOrder(node)) {
        if (!NameIs(node, "input")) {
            continue;
        }
        const std::string type = Lower(Attribute(node, "type"));
        if (type == "hidden" && !builder.QuizNamed) {
            // Set even when the value is empty, so that a later hidden field never takes the first
            // one's place.
            builder.QuizNamed = true;
            // libxml2 holds text as UTF-8 whatever the page's charset. Only the quiz name is
            // converted; question and option texts stay UTF-8.
            builder.Form.Quiz = Utf8ToLogText(Attribute(node, "value"));
        } else if (type == "checkbox" || type == "radio") {
            builder.Answer(node, labels_for);
        }
    }
    if (builder.Problem.empty()) {
        CheckWhole(builder);
    }
    if (!builder.Problem.empty()) {
        return {std::nullopt, builder.Problem};
    }
    // The form owns copies of its strings, so it outlives the tree freed here.
    return {std::move(builder.Form), {}};
}

}  // namespace report::reading
