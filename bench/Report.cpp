/*
 * Turns the samples of a measure into a median with its spread, prints each row against its target
 * and counts the misses. Samplers run round by round, and their samples become Rounds, which can
 * be divided by each other before add() prints them. Absolute figures collect in a string until
 * finish(), which prints them last and gives the verdict.
 */
#include "Report.h"

#include <fmt/core.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <stdexcept>

namespace Bench {

Rounds::Rounds(std::vector<double> samples) : m_samples(std::move(samples))
{
    require(!m_samples.empty(), "a measure took no sample");
    std::vector<double> sorted = m_samples;
    std::ranges::sort(sorted);
    // An even number of samples gives the upper of the two middle ones: with 4 samples, index 2 is
    // the third smallest.
    m_median = sorted[sorted.size() / 2];
    m_least = sorted.front();
    m_most = sorted.back();
}

Rounds operator/(const Rounds& dividend, const Rounds& divisor)
{
    require(dividend.size() == divisor.size(), "two measures of unlike rounds are divided");
    std::vector<double> quotients;
    for (std::size_t round = 0; round < dividend.size(); ++round) {
        quotients.push_back(dividend.m_samples[round] / divisor.m_samples[round]);
    }
    // The result's median is that of the quotients, not the quotient of the medians: 2, 4, 9 by 1,
    // 4, 3 gives 2, 1, 3 with the median 2, while 4 / 3 would be 1.33.
    return Rounds(std::move(quotients));
}

bool Report::wants(std::string_view row) const
{
    return m_prefixes.empty() ||
           std::ranges::any_of(m_prefixes, [&](const std::string& prefix) { return row.starts_with(prefix); });
}

bool Report::wantsAny(std::initializer_list<std::string_view> rows) const
{
    return std::ranges::any_of(rows, [this](std::string_view row) { return wants(row); });
}

std::string Report::Target::text() const
{
    if (std::isinf(least)) {
        return fmt::format("<= {}", most);
    }
    return std::isinf(most) ? fmt::format(">= {}", least) : fmt::format("{} - {}", least, most);
}

void Report::add(std::string_view row, const Rounds& value, const Target& target)
{
    if (m_rows == 0) {
        fmt::print("{:<24} {:>8} {:>19} {:>8}\n", "row", "median", "least - most", "target");
    }
    const bool met = target.isMetBy(value.median());
    const std::string spread = value.size() == 1 ? fmt::format("{:^19}", "one round")
                                                 : fmt::format("{:>8.2f} - {:<8.2f}", value.least(), value.most());
    fmt::print("{:<24} {:>8.2f} {} {:<10} {}\n", row, value.median(), spread, target.text(), met ? "ok" : "MISS");
    // A piped output is buffered and would hold the row back while the next measure runs.
    std::fflush(stdout);
    ++m_rows;
    m_misses += met ? 0 : 1;
}

void Report::figure(std::string_view what, double value, std::string_view unit)
{
    m_figures += fmt::format("{:<52} {:>12.2f} {}\n", what, value, unit);
}

bool Report::finish() const
{
    // Without this, prefixes that match nothing would count no miss and pass.
    require(m_rows > 0, "no row has such a name");
    fmt::print("\n{}", m_figures);
    return m_misses == 0;
}

void require(bool right, const char* what)
{
    if (!right) {
        throw std::runtime_error(what);
    }
}

Rounds medianOf(int rounds, const Sampler& sampler)
{
    std::vector<double> samples(rounds);
    std::ranges::generate(samples, sampler);
    return Rounds(std::move(samples));
}

std::pair<Rounds, Rounds> mediansOf(int rounds, const Sampler& first, const Sampler& second)
{
    return mediansOfParts(
        rounds, 1, [&](std::size_t, std::size_t) { return first(); },
        [&](std::size_t, std::size_t) { return second(); });
}

std::pair<Rounds, Rounds> mediansOfParts(int rounds, std::size_t parts, const PartSampler& first,
                                         const PartSampler& second)
{
    std::vector<double> firsts(rounds);
    std::vector<double> seconds(rounds);
    for (int round = 0; round < rounds; ++round) {
        // Both sums start at 0 and grow by turns: with 2 parts, a round runs first, second, first,
        // second.
        for (std::size_t part = 0; part < parts; ++part) {
            firsts[round] += first(part, parts);
            seconds[round] += second(part, parts);
        }
    }
    return {Rounds(std::move(firsts)), Rounds(std::move(seconds))};
}

double residentMiB(const std::string& process)
{
    double total = 0;
    double resident = 0;
    // The first two fields of statm count pages: 25600 resident pages of 4096 bytes make 100 MiB.
    // A failed read leaves 0, which the check below refuses.
    std::ifstream("/proc/" + process + "/statm") >> total >> resident;
    require(resident > 0, "cannot read the size of a process");
    return resident * static_cast<double>(::getpagesize()) / (1 << 20);
}

} // namespace Bench
