/*
 * Checks the log line made for one request. DecodeQuery splits and decodes the query with a
 * FieldTable, and RecordVisit returns a line of quoted, comma-separated fields: stamp, address,
 * then the decoded values in query order, closed by CR LF. A bad escape raises ConversionError
 * instead of giving a line.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <string>

#include "driver/request.hpp"
#include "driver/visit_log.hpp"
#include "form/split_query.hpp"
#include "run/run_error.hpp"

namespace {

// The expected lines below spell this text out, so a change here must be made in them too.
constexpr const char* Stamp = "* 07 Mar 2004 (Dim) 09:05";

struct LineCase {
    const char* What;
    std::string Address;
    std::string Query;
    std::string Line;
};
void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.What;
}

class VisitLineTest : public testing::TestWithParam<LineCase> {};

TEST_P(VisitLineTest, LogsEveryDecodedValue) {
    FieldTable table;
    EXPECT_EQ(RecordVisit(table, DecodeQuery(table, GetParam().Query), Stamp, GetParam().Address),
              GetParam().Line)
        << GetParam().What;
}

// Decoding comes before quoting: "%22" becomes one quote, which is doubled and enclosed to give
// four. The comma from "%2C" stays inside its quoted field, and "abc", having no "=", adds no
// field.
INSTANTIATE_TEST_SUITE_P(
    Queries, VisitLineTest,
    testing::Values(LineCase{"the example", "10.0.0.7", "a=1&b=&c=x%2Cy",
                             "\"* 07 Mar 2004 (Dim) 09:05\",\"10.0.0.7\",\"1\",\"\",\"x,y\"\r\n"},
                    LineCase{"no pair", "10.0.0.7", "abc",
                             "\"* 07 Mar 2004 (Dim) 09:05\",\"10.0.0.7\"\r\n"},
                    LineCase{"names are never logged", "", "nom=Dupont",
                             "\"* 07 Mar 2004 (Dim) 09:05\",\"\",\"Dupont\"\r\n"},
                    LineCase{"quotes are doubled", "a\"b", "v=%22&w=x\"y",
                             "\"* 07 Mar 2004 (Dim) 09:05\",\"a\"\"b\",\"\"\"\",\"x\"\"y\"\r\n"},
                    LineCase{"CR LF stays inside its field", "", "v=a%0D%0Ab",
                             "\"* 07 Mar 2004 (Dim) 09:05\",\"\",\"a\r\nb\"\r\n"},
                    LineCase{"bytes are logged raw", "", "v=%E9%1A+%FF",
                             "\"* 07 Mar 2004 (Dim) 09:05\",\"\",\"\xe9\x1a \xff\"\r\n"}));

TEST(VisitLineErrors, BadEscapeInAValueOrANameRaises) {
    // The second query shows that names are decoded too, although they are not logged.
    for (const char* query : {"a=1&b=%zz", "a%zz=1", "a=%"}) {
        FieldTable table;
        EXPECT_THROW(RecordVisit(table, DecodeQuery(table, query), Stamp, ""), run::ConversionError)
            << query;
    }
}

}  // namespace
