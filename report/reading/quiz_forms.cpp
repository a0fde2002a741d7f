// The forms a report is given, read from their files and folders, and the
// names the outputs give a question and an option. Parsing a form's bytes
// is quiz_form.cpp's (or, where forms are not read, quiz_form_none.cpp's).
#include <algorithm>
#include <array>
#include <iterator>
#include <string>
#include <vector>

#include "i18n/catalog.hpp"
#include "platform/report_io.hpp"
#include "report/reading/quiz_form.hpp"

namespace report::reading {

namespace {

// Folds only the ASCII letters, by hand, so that the answer does not depend on the locale:
// "Quiz.HTML" passes, "quiz.html.bak" does not.
bool IsFormName(std::string_view name) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return lower.ends_with(".html") || lower.ends_with(".htm");
}

// The file's bytes, at most one more than MaxFormBytes so that a larger
// file is told from one of the limit exactly; empty with error set when it
// cannot be read.
std::string ReadFormBytes(const std::string& path, std::string& error) {
    platform::OpenedInput opened = platform::OpenForReading(path);
    if (!opened.File) {
        error = i18n::Fill(i18n::Tr("cannot be read: {}"), {opened.Error});
        return {};
    }
    std::string bytes;
    std::array<char, 16384> buffer{};
    // Goes on at exactly MaxFormBytes (64 full buffers of 16384), since only one more read tells a
    // file that ends there from a longer one. The string can therefore end up to one buffer past
    // the limit; its size is not judged here.
    while (bytes.size() <= MaxFormBytes) {
        const std::optional<std::size_t> read =
            platform::ReadSome(*opened.File, buffer.data(), buffer.size());
        if (!read) {
            // The part already read is dropped: it could parse and yet lack some of the questions.
            error = i18n::Tr("cannot be read to its end");
            return {};
        }
        if (*read == 0) {
            break;
        }
        bytes.append(buffer.data(), *read);
    }
    return bytes;
}

// The forms of a folder, the first by name up to the bound, put in files;
// what keeps any from being read told in forms.
void AddFolderForms(const std::string& path, platform::FolderListing& listing,
                    std::vector<std::string>& files, QuizForms& forms) {
    if (!listing.Error.empty()) {
        forms.Problems.emplace_back(path,
                                    i18n::Fill(i18n::Tr("cannot be listed: {}"), {listing.Error}));
        return;
    }
    std::vector<std::string> names;
    std::copy_if(std::make_move_iterator(listing.Names.begin()),
                 std::make_move_iterator(listing.Names.end()), std::back_inserter(names),
                 IsFormName);
    if (names.empty()) {
        forms.Problems.emplace_back(path, i18n::Tr("holds no form (no .html or .htm file)"));
    }
    // Sorted before the cut, so that the forms kept do not depend on the order the folder was
    // listed in. The order also settles which of two forms naming the same quiz is kept: the first
    // read.
    std::sort(names.begin(), names.end());
    // Cannot wrap below zero: ReadQuizForms calls this only while files holds fewer than MaxForms.
    // With 95 files taken and 12 forms here, room is 5 and the last 7 by name are left out.
    const std::size_t room = MaxForms - files.size();
    if (names.size() > room) {
        forms.Problems.emplace_back(
            path, i18n::Fill(i18n::Tr("holds {} forms: only the first {} by name are read "
                                      "(no more than {} in all)"),
                             {std::to_string(names.size()), std::to_string(room),
                              std::to_string(MaxForms)}));
        names.resize(room);
    }
    const std::string folder = path.ends_with('/') ? path : path + '/';
    std::transform(names.begin(), names.end(), std::back_inserter(files),
                   [&folder](const std::string& name) { return folder + name; });
}

}  // namespace

// Compares the bytes exactly, in the order the forms were read. The pointer leads into Forms and
// is good only until that vector changes.
const QuizForm* QuizForms::For(std::string_view quiz) const {
    const auto found = std::find_if(Forms.begin(), Forms.end(),
                                    [quiz](const QuizForm& form) { return form.Quiz == quiz; });
    return found == Forms.end() ? nullptr : &*found;
}

const QuizForm* FormOf(const QuizForms* forms, std::string_view quiz) {
    return forms == nullptr ? nullptr : forms->For(quiz);
}

// Works in two passes: the first turns the paths into at most MaxForms files, the second reads and
// parses them in that order. What goes wrong with one path becomes an entry in Problems, and the
// next is taken.
QuizForms ReadQuizForms(const std::vector<std::string>& paths) {
    std::vector<std::string> files;
    QuizForms forms;
    // A form is named where it was given: a folder's forms beyond the
    // bound, the folder.
    for (const std::string& path : paths) {
        if (files.size() >= MaxForms) {
            forms.Problems.emplace_back(
                path, i18n::Fill(i18n::Tr("is left out: no more than {} forms are read"),
                                 {std::to_string(MaxForms)}));
            continue;
        }
        // A path not reported as a folder is taken as a file whatever its extension; a failure to
        // open it is told in the second loop.
        platform::FolderListing listing = platform::ListFolder(path);
        if (listing.IsFolder) {
            AddFolderForms(path, listing, files, forms);
        } else {
            files.push_back(path);
        }
    }
    std::size_t read_bytes = 0;
    for (const std::string& file : files) {
        std::string error;
        // Tested before the read, so the file that crosses the bound is still read and parsed, and
        // those after it are left out.
        if (read_bytes >= MaxFormsBytes) {
            forms.Problems.emplace_back(
                file, i18n::Fill(i18n::Tr("is left out: the forms read before it hold {} MiB, "
                                          "all that the forms may hold together"),
                                 {std::to_string(MaxFormsBytes >> 20U)}));
            continue;
        }
        const std::string bytes = ReadFormBytes(file, error);
        // Counts a file's bytes even when its form is then refused, since the bound is on the
        // reading, not on the forms kept. A failed read gives an empty string and adds nothing.
        read_bytes += bytes.size();
        if (!error.empty()) {
            forms.Problems.emplace_back(file, error);
            continue;
        }
        FormReading reading = ParseQuizForm(bytes);
        if (!reading.Form) {
            forms.Problems.emplace_back(file, reading.Problem);
        } else if (forms.For(reading.Form->Quiz) != nullptr) {
            forms.Problems.emplace_back(
                file, i18n::Tr("names a quiz that an earlier form names already"));
        } else {
            forms.Forms.push_back(std::move(*reading.Form));
        }
    }
    return forms;
}

std::string QuestionHeading(const QuizForm* form, int question) {
    std::string heading = std::to_string(question);
    // Questions are numbered from 1 and stored from 0. The range is tested before the index is
    // made, so 0 or a number past QuestionCount gives the bare number.
    if (form != nullptr && question >= 1 && question <= QuestionCount) {
        const FormQuestion& asked = form->Questions[static_cast<std::size_t>(question - 1)];
        if (asked.Listed && !asked.Text.empty()) {
            heading += ". " + asked.Text;
        }
    }
    return heading;
}

std::string OptionName(const QuizForm* form, int question, std::size_t column) {
    if (form != nullptr && question >= 1 && question <= QuestionCount &&
        column < OtherDigitColumn) {
        const FormQuestion& asked = form->Questions[static_cast<std::size_t>(question - 1)];
        if (asked.Offered[column] && !asked.Options[column].empty()) {
            return asked.Options[column];
        }
    }
    if (column >= OtherDigitColumn) {
        return std::string(i18n::Tr("another answer"));
    }
    // Column 0 is answer 1, so column 2 gives '1' + 2, "answer 3". The columns from
    // OtherDigitColumn on have returned above.
    return i18n::Fill(i18n::Tr("answer {}"), {std::string(1, static_cast<char>('1' + column))});
}

}  // namespace report::reading
