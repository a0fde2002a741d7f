// One cell of the CSV file as a spreadsheet will read it.
#include "report/formats/csv_export.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace report {

namespace {

struct CellCase {
    std::string_view Text;
    std::string_view Written;
};

TEST(AppendCsvField, FormulasGuardedQuotingKeptNamesAndNumbersUnchanged) {
    const CellCase cases[] = {
        // Ordinary texts, as they are.
        {"Dupont", "Dupont"},
        {"Jean-Pierre", "Jean-Pierre"},
        {"Chloé", "Chloé"},
        {"", ""},
        {"1 3", "1 3"},
        // Signed numbers read as numbers, never as formulas.
        {"-3", "-3"},
        {"+2.5", "+2.5"},
        {"-0,5", "\"-0,5\""},
        // What a spreadsheet would evaluate: the guard in front, quoted as
        // any field when it holds a comma, a quote or a line end.
        {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
        {"+1+cmd|' /C calc'!A0", "'+1+cmd|' /C calc'!A0"},
        {"@SUM(1,2)", "\"'@SUM(1,2)\""},
        {"-2+3", "'-2+3"},
        {"-", "'-"},
        {"-3.", "'-3."},
        {"+", "'+"},
        {"\tx", "'\tx"},
        {"\rx", "\"'\rx\""},
        // A guard character anywhere but first is ordinary.
        {"a=b", "a=b"},
        {" =1+1", " =1+1"},
    };
    for (const CellCase& cell : cases) {
        std::string out;
        formats::AppendCsvField(out, cell.Text);
        EXPECT_EQ(out, cell.Written) << cell.Text;
    }
}

}  // namespace

}  // namespace report
