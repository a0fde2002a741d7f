// The results page's own rules that no request can pin to a known value.
#include "results/results_page.hpp"

#include <gtest/gtest.h>

namespace results {

using namespace report;

namespace {

// The download's name is dated year, month, day; a day that could be a
// month (the 5th of March) tells the order apart.
TEST(ResultsPage, DownloadDateIsYearMonthDay) {
    const struct {
        platform::LocalTime Today;
        const char* Date;
    } cases[] = {
        {{2024, 3, 5}, "2024-03-05"},
        {{2026, 12, 19}, "2026-12-19"},
        {{2031, 1, 31}, "2031-01-31"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DownloadDate(c.Today), c.Date);
    }
}

}  // namespace

}  // namespace results
