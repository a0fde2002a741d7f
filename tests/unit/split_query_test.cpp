/*
 * Checks how SplitQuery cuts a query into name and value pairs, stored in order from the table's
 * first entry, and returns how many it stored. The cases cover odd and incomplete queries; the
 * limit tests use PairsQuery to fill the table exactly and then to exceed it.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <utility>
#include <vector>

#include "form/split_query.hpp"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

struct SplitCase {
    std::string Query;
    Pairs Expected;
};
void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << '"' << c.Query << '"';
}

class SplitQueryTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitQueryTest, StoresPairsInOrderAndLeavesTheRestEmpty) {
    const SplitCase& c = GetParam();
    FieldTable table;
    const std::size_t count = SplitQuery(table, c.Query);
    // Must stop the test on a mismatch, since the loop below indexes Expected by count.
    ASSERT_EQ(count, c.Expected.size());
    for (std::size_t k = 0; k < count; ++k) {
        EXPECT_EQ(table[k].Name, c.Expected[k].first) << "entry " << k;
        EXPECT_EQ(table[k].Value, c.Expected[k].second) << "entry " << k;
    }
    for (std::size_t k = count; k < table.size(); ++k) {
        EXPECT_TRUE(table[k].Name.empty() && table[k].Value.empty()) << "entry " << k;
    }
}

// A name runs to the first "=", so it may hold "&": "a=1&&b=2" gives the name "&b". A value runs
// to the next "&", so it may hold "=". A rest without "=" is dropped, and "+" and "%20" stay
// undecoded.
INSTANTIATE_TEST_SUITE_P(
    Queries, SplitQueryTest,
    testing::Values(SplitCase{"", {}}, SplitCase{"abc", {}}, SplitCase{"a&b", {}},
                    SplitCase{"a=1", {{"a", "1"}}}, SplitCase{"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
                    SplitCase{"a=&b=1", {{"a", ""}, {"b", "1"}}}, SplitCase{"a=", {{"a", ""}}},
                    SplitCase{"=1", {{"", "1"}}}, SplitCase{"=", {{"", ""}}},
                    SplitCase{"a=1&", {{"a", "1"}}}, SplitCase{"a=1&b", {{"a", "1"}}},
                    SplitCase{"x&a=1", {{"x&a", "1"}}},
                    SplitCase{"a=1&&b=2", {{"a", "1"}, {"&b", "2"}}},
                    SplitCase{"a=1=2&b=3", {{"a", "1=2"}, {"b", "3"}}},
                    SplitCase{"a+b=c%20d", {{"a+b", "c%20d"}}},
                    SplitCase{"a%3D1=2", {{"a%3D1", "2"}}}));

std::string PairsQuery(int count) {
    std::string query;
    for (int k = 0; k < count; ++k) {
        if (k > 0) {
            query += '&';
        }
        query += std::to_string(k);
        query += "=v";
        query += std::to_string(k);
    }
    return query;
}

TEST(SplitQueryLimits, ExactlyTheTableFillsEveryEntry) {
    FieldTable table;
    ASSERT_EQ(SplitQuery(table, PairsQuery(201)), 201U);
    EXPECT_EQ(table[200].Name, "200");
    EXPECT_EQ(table[200].Value, "v200");
}

TEST(SplitQueryLimits, PairsBeyondTheTableAreDropped) {
    FieldTable table;
    // The count is of pairs stored, not found: 299 are dropped, and entry 200 keeps its own pair.
    ASSERT_EQ(SplitQuery(table, PairsQuery(500)), 201U);
    EXPECT_EQ(table[200].Value, "v200");
}

}  // namespace
