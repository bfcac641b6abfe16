#pragma once

#include <atomic>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace Nerb {

enum class TraceLevel { Detail = 2, Progress = 3, Warning = 4, Failure = 5 };

/// One argument of a trace line: a number, an enumerator, a path, or narrow or wide text of any kind.
/// It refers to the caller's text.
class TraceArgument {
public:
    using Value = std::variant<std::int64_t, std::uint64_t, double, std::string_view, std::wstring_view>;

    template <class T>
    TraceArgument(const T& value) : m_value(of(value))
    {
    }

    const Value& value() const { return m_value; }

private:
    template <class T>
    static Value of(const T& value)
    {
        if constexpr (std::is_enum_v<T> || std::signed_integral<T>) {
            return static_cast<std::int64_t>(value);
        } else if constexpr (std::integral<T>) {
            return static_cast<std::uint64_t>(value);
        } else if constexpr (std::floating_point<T>) {
            return static_cast<double>(value);
        } else if constexpr (std::same_as<T, std::filesystem::path>) {
            return std::string_view(value.native());
        } else if constexpr (std::convertible_to<const T&, const char*>) {
            return textOf<char>(value);
        } else if constexpr (std::convertible_to<const T&, const wchar_t*>) {
            return textOf<wchar_t>(value);
        } else {
            return std::basic_string_view<typename T::value_type>(value);
        }
    }

    template <class Char>
    static Value textOf(const Char* text)
    {
        return text ? std::basic_string_view<Char>(text) : std::basic_string_view<Char>();
    }

    Value m_value;
};

/// Formats like printf, but by the arguments' types, so that a mismatch cannot crash. Control characters in
/// arguments are escaped: outside text cannot forge a line.
std::string formatTrace(std::string_view format, std::initializer_list<TraceArgument> arguments);

/// The trace log, var/log/trace.log. A call never fails; while no `LogFiles` exists it does nothing.
class TraceClient {
public:
    static bool isOn(TraceLevel level) { return level >= s_lowest.load(std::memory_order_relaxed); }
    static void setLevel(TraceLevel lowest) { s_lowest = lowest; }

    static void write(int module, TraceLevel level, std::string_view format,
                      std::initializer_list<TraceArgument> arguments) noexcept;

private:
    static std::atomic<TraceLevel> s_lowest;
};

/// Keeps the trace log and the system log of an installation open. Create and destroy it while nothing logs.
class LogFiles {
public:
    explicit LogFiles(const std::filesystem::path& root);
    ~LogFiles();
    LogFiles(const LogFiles&) = delete;
    LogFiles& operator=(const LogFiles&) = delete;
};

inline constexpr int kSecurityModule = 21;

} // namespace Nerb

/// Writes a trace line. When its level is off it costs one comparison, and the arguments are not evaluated.
#define SM_TRACE(level, format, ...)                                                                               \
    do {                                                                                                           \
        if (::Nerb::TraceClient::isOn(::Nerb::TraceLevel::level)) {                                                \
            ::Nerb::TraceClient::write(::Nerb::kSecurityModule, ::Nerb::TraceLevel::level, format, {__VA_ARGS__}); \
        }                                                                                                          \
    } while (false)
