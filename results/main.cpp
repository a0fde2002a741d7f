// quiz-results.cgi: the teacher's results as a page, started by the web
// server once per request.
#include <memory>
#include <string>

#include "grading/grading.hpp"
#include "platform/platform.hpp"
#include "platform/report_io.hpp"
#include "results/results_page.hpp"

namespace {

// Long enough for any filter the page's form sends, and for many logs.
constexpr std::size_t MaxQueryBytes = 8192;
constexpr std::size_t MaxVariableBytes = 8192;

}  // namespace

int main() {
    if (!platform::GuardStandardDescriptors()) {
        return 1;
    }
    platform::PrepareProcess();
    try {
        results::ResultsRequest request;
        request.RemoteUser = platform::ReadEnvironment("REMOTE_USER", MaxVariableBytes);
        request.RemoteAddr = platform::ReadEnvironment("REMOTE_ADDR", MaxVariableBytes);
        request.Https = platform::ReadEnvironment("HTTPS", MaxVariableBytes);
        request.Query = platform::ReadEnvironment("QUERY_STRING", MaxQueryBytes);
        request.LogList = platform::ReadEnvironment("QUIZ_LOGS", MaxVariableBytes);
        request.FormList = platform::ReadEnvironment("QUIZ_FORMS", MaxVariableBytes);
        request.AcceptLanguage =
            platform::ReadEnvironment("HTTP_ACCEPT_LANGUAGE", MaxVariableBytes);
        // The catalogs' folder is the build's; the server's environment may
        // point a test at another (never the request: no HTTP_ name).
        request.CatalogFolder = platform::ReadEnvironment("QUIZ_LOCALE_DIR", MaxVariableBytes);
        if (request.CatalogFolder.empty()) {
            request.CatalogFolder = QUIZ_LOCALE_DIR;
        }
        request.LogListSeparator = platform::PathListSeparator();
        request.DefaultLogPath = platform::VisitLogPath();
        request.Today = results::DownloadDate(platform::ReadLocalClock());
        // The marks read as the students saw them on this machine.
        request.DecimalSeparator =
            DecimalSeparatorFrom(platform::ReadRegionalSettings().DecimalSeparator);

        const results::MakeScratch scratch =
            [](std::string_view name) -> std::unique_ptr<report::formats::Draft> {
            std::unique_ptr<report::formats::Draft> file =
                report::formats::CreateScratchDraft(platform::ScratchFolder() + std::string(name));
            if (!file) {
                // No folder to wait in: the rows wait in memory instead.
                return std::make_unique<report::formats::MemoryDraft>();
            }
            return file;
        };
        results::ServeResults(request, scratch, platform::WriteStandardOutput);
    } catch (...) {
        // Out of memory: whatever was sent stays the answer; the server
        // logs the failure.
        platform::WriteStandardError("quiz-results.cgi: the request failed\n");
        return 1;
    }
    return 0;
}
