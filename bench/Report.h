#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace Bench {

/// The samples of one measure, one for each round, in the order of the rounds. It reads as their median.
class Rounds {
public:
    /// Takes at least one sample.
    explicit Rounds(std::vector<double> samples);

    double median() const { return m_median; }
    double least() const { return m_least; }
    double most() const { return m_most; }
    std::size_t size() const { return m_samples.size(); }

    operator double() const { return m_median; }

    /// Round by round: the rounds of both sides were taken at the same moments, so each quotient sees one mood of the
    /// machine. Both sides have as many rounds.
    friend Rounds operator/(const Rounds& dividend, const Rounds& divisor);

private:
    std::vector<double> m_samples;
    double m_median;
    double m_least;
    double m_most;
};

/// Which rows were asked for, and what came of them.
class Report {
public:
    /// A row is wanted when its name starts with one of `prefixes`, or when there are none.
    explicit Report(std::vector<std::string> prefixes) : m_prefixes(std::move(prefixes)) {}

    bool wants(std::string_view row) const;
    bool wantsAny(std::initializer_list<std::string_view> rows) const;

    /// Print the row at once: its median, the least and the most of its rounds, and its target. A single figure is a
    /// row of one round.
    void atMost(std::string_view row, const Rounds& value, double target) { add(row, value, {.most = target}); }
    void atLeast(std::string_view row, const Rounds& value, double target) { add(row, value, {.least = target}); }
    void atMost(std::string_view row, double value, double target) { atMost(row, Rounds({value}), target); }
    void atLeast(std::string_view row, double value, double target) { atLeast(row, Rounds({value}), target); }
    /// A target on both sides: the median must lie from `least` to `most`.
    void within(std::string_view row, const Rounds& value, double least, double most)
    {
        add(row, value, {.least = least, .most = most});
    }
    /// Keeps an absolute figure for the end.
    void figure(std::string_view what, double value, std::string_view unit);

    /// Prints the figures, and answers whether there were rows and all met their targets.
    bool finish() const;

private:
    /// The bounds that a median must keep; an open side is infinite.
    struct Target {
        double least = -std::numeric_limits<double>::infinity();
        double most = std::numeric_limits<double>::infinity();

        bool isMetBy(double median) const { return least <= median && median <= most; }
        std::string text() const;
    };

    void add(std::string_view row, const Rounds& value, const Target& target);

    std::vector<std::string> m_prefixes;
    std::string m_figures;
    int m_rows = 0;
    int m_misses = 0;
};

/// Throws std::runtime_error: no figure is worth anything after a wrong answer.
void require(bool right, const char* what);

double secondsOf(const auto& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/// Takes one sample, in seconds.
using Sampler = std::function<double()>;

Rounds medianOf(int rounds, const Sampler& sampler);

/// The two take turns, so that a busy moment of the machine hits both.
std::pair<Rounds, Rounds> mediansOf(int rounds, const Sampler& first, const Sampler& second);

/// Takes one sample of the `part`-th of `parts` equal parts of a measure, counted from 0, in seconds.
using PartSampler = std::function<double(std::size_t part, std::size_t parts)>;

/// Like `mediansOf`, but in each round the two take turns part by part, and a round's sample is the sum of its parts:
/// both measures of a round meet the same moments of the machine even where one of them is much shorter.
std::pair<Rounds, Rounds> mediansOfParts(int rounds, std::size_t parts, const PartSampler& first,
                                         const PartSampler& second);

/// Of the process with that id, or "self".
double residentMiB(const std::string& process);

} // namespace Bench
