// The answer page: the template with its 16 markers filled in order with the
// names, the further field, the mark, the answers listed for questions 1 to
// 12, and the answer to question 13.
#pragma once

#include <optional>
#include <string>

#include "form/field_table.hpp"
#include "grading/grading.hpp"
#include "page/template_copier.hpp"
#include "platform/platform.hpp"

inline constexpr const char* PageTemplateName = "c002.htm";

// Reads "c002.htm" in the current directory: open, or not (a missing file,
// one that cannot be read).
PageTemplate OpenPageTemplate();
// The template of that content, as read by the platform.
PageTemplate PageTemplateFrom(platform::FileContent content);

// Composes the page from an already opened (or failed) template into page,
// from the submitted table, the walk over its answers and the mark as the
// page shows it. No mark means the walk met a question number it could not
// read: run::ConversionError is raised where the mark goes, after the
// further field's line. run::InputOutputError comes from the copier;
// what page holds by then is the part already written.
void ComposeResultPage(PageTemplate& page_template, const FieldTable& table, const AnswerWalk& walk,
                       const std::optional<std::string>& mark, std::string& page);
