#include "report/model/item_analysis.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <numeric>

#include "report/model/submission.hpp"

namespace report::model {

namespace {

std::int64_t ValueAt(const ValueCounts& counts, std::size_t k) {
    return std::int64_t{counts.Lowest} + static_cast<std::int64_t>(k);
}

}  // namespace

Sums SumsOf(const ValueCounts& counts) {
    Sums sums;
    for (std::size_t k = 0; k < counts.Counts.size(); ++k) {
        const auto count = static_cast<std::int64_t>(counts.Counts[k]);
        const std::int64_t value = ValueAt(counts, k);
        sums.Count += counts.Counts[k];
        sums.Sum += count * value;
        sums.Squares += count * value * value;
    }
    return sums;
}

// Subtracting n * mean a * mean b from the sum of products would cancel
// most of their digits; so the products are first taken about whole
// numbers near the means, exactly, in integers, and only the small
// remainder of the means is corrected for in floating point.
double CenteredProducts(std::uint64_t n, std::int64_t sum_a, std::int64_t sum_b,
                        std::int64_t sum_ab) {
    const auto count = static_cast<double>(n);
    const auto signed_n = static_cast<std::int64_t>(n);
    const std::int64_t near_a = std::llround(static_cast<double>(sum_a) / count);
    const std::int64_t near_b = std::llround(static_cast<double>(sum_b) / count);
    const std::int64_t about_near =
        sum_ab - near_b * sum_a - near_a * sum_b + signed_n * near_a * near_b;
    const double off_a = static_cast<double>(sum_a - signed_n * near_a) / count;
    const double off_b = static_cast<double>(sum_b - signed_n * near_b) / count;
    return static_cast<double>(about_near) - count * off_a * off_b;
}

// Centered sums of whole numbers are whole multiples of 1/n: anything
// below half of that is zero, what rounding left of it.
bool IsPositive(double centered, std::uint64_t n) {
    return centered > 0.5 / static_cast<double>(n);
}

namespace {

// The sum of a * b with both sorted ascending and paired in that order: the
// largest sum of products any pairing of them can give.
std::int64_t SortedProducts(const ValueCounts& a, const ValueCounts& b) {
    std::int64_t sum = 0;
    std::size_t i = 0;
    std::size_t j = 0;
    std::uint64_t left_a = a.Counts.empty() ? 0 : a.Counts[0];
    std::uint64_t left_b = b.Counts.empty() ? 0 : b.Counts[0];
    while (i < a.Counts.size() && j < b.Counts.size()) {
        if (left_a == 0) {
            left_a = ++i < a.Counts.size() ? a.Counts[i] : 0;
            continue;
        }
        if (left_b == 0) {
            left_b = ++j < b.Counts.size() ? b.Counts[j] : 0;
            continue;
        }
        const std::uint64_t paired = std::min(left_a, left_b);
        sum += static_cast<std::int64_t>(paired) * ValueAt(a, i) * ValueAt(b, j);
        left_a -= paired;
        left_b -= paired;
    }
    return sum;
}

// The middle value, or halfway between the two middle ones.
double MedianOf(const ValueCounts& counts, std::uint64_t n) {
    const std::uint64_t low_rank = (n - 1) / 2;
    const std::uint64_t high_rank = n / 2;
    std::optional<std::int64_t> low;
    std::uint64_t seen = 0;
    for (std::size_t k = 0; k < counts.Counts.size(); ++k) {
        seen += counts.Counts[k];
        if (!low && low_rank < seen) {
            low = ValueAt(counts, k);
        }
        if (high_rank < seen) {
            return static_cast<double>(*low + ValueAt(counts, k)) / 2;
        }
    }
    return 0;
}

// The second, third and fourth moments about the mean, each over n.
struct Moments {
    double Second = 0;
    double Third = 0;
    double Fourth = 0;
};

Moments MomentsOf(const ValueCounts& counts, std::uint64_t n, double mean) {
    Moments moments;
    for (std::size_t k = 0; k < counts.Counts.size(); ++k) {
        const auto count = static_cast<double>(counts.Counts[k]);
        const double d = static_cast<double>(ValueAt(counts, k)) - mean;
        moments.Second += count * d * d;
        moments.Third += count * d * d * d;
        moments.Fourth += count * d * d * d * d;
    }
    const auto count = static_cast<double>(n);
    moments.Second /= count;
    moments.Third /= count;
    moments.Fourth /= count;
    return moments;
}

constexpr double Percent = 100;
// Half points in a point.
constexpr double HalvesPerPoint = 2;

QuestionFigures QuestionOf(const ItemTally& tally, std::size_t q, double& variance_sum) {
    QuestionFigures figures;
    const std::uint64_t n = tally.Attempts;
    const auto count = static_cast<double>(n);
    const Sums x = SumsOf(tally.Points[q]);
    const auto most = static_cast<double>(MostHalfPoints(static_cast<int>(q + 1)));
    figures.Facility = Percent * static_cast<double>(x.Sum) / count / most;
    if (n < 2) {
        return figures;
    }
    const Sums y = SumsOf(tally.Rest[q]);
    const double xx = CenteredProducts(n, x.Sum, x.Sum, x.Squares);
    const double yy = CenteredProducts(n, y.Sum, y.Sum, y.Squares);
    const double xy = CenteredProducts(n, x.Sum, y.Sum, tally.PointsTimesRest[q]);
    const double xy_most =
        CenteredProducts(n, x.Sum, y.Sum, SortedProducts(tally.Points[q], tally.Rest[q]));
    variance_sum += xx / (count - 1);
    figures.Spread = Percent * std::sqrt(xx / (count - 1)) / most;
    if (IsPositive(xx, n) && IsPositive(yy, n)) {
        figures.Discrimination = Percent * xy / std::sqrt(xx * yy);
    }
    if (IsPositive(xy_most, n)) {
        figures.Efficiency = Percent * xy / xy_most;
    }
    figures.Review = (figures.Discrimination && *figures.Discrimination < DiscriminationFloor) ||
                     (figures.Efficiency && *figures.Efficiency < EfficiencyFloor);
    return figures;
}

}  // namespace

void CountValue(ValueCounts& counts, int value) {
    if (counts.Counts.empty()) {
        counts.Lowest = value;
    } else if (value < counts.Lowest) {
        counts.Counts.insert(counts.Counts.begin(), static_cast<std::size_t>(counts.Lowest - value),
                             0);
        counts.Lowest = value;
    }
    const auto k = static_cast<std::size_t>(value - counts.Lowest);
    if (k >= counts.Counts.size()) {
        counts.Counts.resize(k + 1);
    }
    ++counts.Counts[k];
}

void TallyAttempt(ItemTally& tally, const std::array<int, QuestionCount>& half_points) {
    const int total = std::accumulate(half_points.begin(), half_points.end(), 0);
    ++tally.Attempts;
    CountValue(tally.Totals, total);
    for (std::size_t q = 0; q < QuestionCount; ++q) {
        const int x = half_points[q];
        CountValue(tally.Points[q], x);
        CountValue(tally.Rest[q], total - x);
        tally.PointsTimesRest[q] += static_cast<std::int64_t>(x) * (total - x);
    }
}

ItemAnalysis AnalyseItems(const ItemTally& tally) {
    ItemAnalysis analysis;
    const std::uint64_t n = tally.Attempts;
    analysis.Counted = n;
    if (n == 0) {
        return analysis;
    }
    const auto count = static_cast<double>(n);
    double variance_sum = 0;
    for (std::size_t q = 0; q < QuestionCount; ++q) {
        analysis.Questions[q] = QuestionOf(tally, q, variance_sum);
    }

    const Sums t = SumsOf(tally.Totals);
    const double mean = static_cast<double>(t.Sum) / count;
    analysis.Mean = mean / HalvesPerPoint;
    analysis.Median = MedianOf(tally.Totals, n) / HalvesPerPoint;
    if (n < 2) {
        return analysis;
    }
    const double tt = CenteredProducts(n, t.Sum, t.Sum, t.Squares);
    const double variance = tt / (count - 1);
    analysis.Deviation = std::sqrt(variance) / HalvesPerPoint;
    if (!IsPositive(tt, n)) {
        return analysis;
    }
    // Skewness and excess kurtosis from Fisher's k-statistics, the unbiased
    // sample cumulants (the G1 and G2 of spreadsheets and statistics
    // packages): k2 = n m2 / (n-1), k3 = n^2 m3 / ((n-1)(n-2)),
    // k4 = n^2 ((n+1) m4 - 3 (n-1) m2^2) / ((n-1)(n-2)(n-3)), with m the
    // moments about the mean over n; G1 = k3 / k2^(3/2), G2 = k4 / k2^2.
    const Moments m = MomentsOf(tally.Totals, n, mean);
    const double k2 = count * m.Second / (count - 1);
    if (n >= 3) {
        const double k3 = count * count * m.Third / ((count - 1) * (count - 2));
        analysis.Skewness = k3 / std::pow(k2, 1.5);
    }
    if (n >= 4) {
        const double k4 = count * count *
                          ((count + 1) * m.Fourth - 3 * (count - 1) * m.Second * m.Second) /
                          ((count - 1) * (count - 2) * (count - 3));
        analysis.Kurtosis = k4 / (k2 * k2);
    }
    // Cronbach's alpha over the 13 questions.
    constexpr auto Questions = static_cast<double>(QuestionCount);
    const double consistency =
        Percent * Questions / (Questions - 1) * (1 - variance_sum / variance);
    analysis.Consistency = consistency;
    // The consistency never exceeds 100 (the variance of a sum is at most
    // the square of the sum of the deviations), reached when every question
    // moves with the others alike: anything above is rounding, taken as
    // 100. Beyond that, there is no error ratio to take a root of.
    constexpr double Rounding = 1e-9;
    const double rest = 1 - consistency / Percent;
    if (rest > -Rounding) {
        analysis.ErrorRatio = Percent * std::sqrt(std::max(0.0, rest));
        analysis.StandardError = *analysis.ErrorRatio * *analysis.Deviation / Percent;
    }
    return analysis;
}

std::string FigureText(const std::optional<double>& figure, char decimal_separator,
                       std::string_view missing) {
    if (!figure || !std::isfinite(*figure)) {
        return std::string(missing);
    }
    // to_chars, not printf: the reader's locale must not choose the separator.
    std::array<char, 32> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), *figure,
                                            std::chars_format::fixed, 1);
    if (error != std::errc()) {
        return std::string(missing);
    }
    std::string text(buffer.data(), end);
    if (text == "-0.0") {
        text = "0.0";
    }
    std::replace(text.begin(), text.end(), '.', decimal_separator);
    return text;
}

std::string HalfPointsText(int half_points) {
    const int halves = std::abs(half_points);
    std::string text = half_points < 0 ? "-" : "";
    text += std::to_string(halves / 2);
    text += halves % 2 != 0 ? ".5" : ".0";
    return text;
}

}  // namespace report::model
