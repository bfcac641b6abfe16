#pragma once

#include <concepts>
#include <cstdint>
#include <ranges>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace Nerb::Sql {

/// The content of a binary column.
using Bytes = std::vector<std::uint8_t>;

/// One bound value. A list stands in an IN condition, `where ID in (:1)`; it may be empty or of any length.
using Value = std::variant<std::int64_t, std::string, Bytes, std::vector<std::int64_t>, std::vector<std::string>>;

/// The values of one run of a statement, in the order of the parameter numbers.
using Arguments = std::vector<Value>;

template <class T>
concept Number = std::integral<T> || std::is_enum_v<T>;

template <class T>
concept Text = std::convertible_to<const T&, std::string_view> || std::convertible_to<const T&, std::wstring_view>;

inline std::string toText(std::string_view text)
{
    return std::string(text);
}

std::string toText(std::wstring_view text);

/// Binds a number (integer, bool, enum), a narrow or wide text, `Bytes`, or a range of numbers or of texts.
template <class T>
Value toValue(const T& value)
{
    if constexpr (std::same_as<T, Bytes> || std::same_as<T, Value>) {
        return value;
    } else if constexpr (Number<T>) {
        return static_cast<std::int64_t>(value);
    } else if constexpr (Text<T>) {
        return toText(value);
    } else if constexpr (Number<std::ranges::range_value_t<T>>) {
        std::vector<std::int64_t> numbers;
        for (const auto& number : value) {
            numbers.push_back(static_cast<std::int64_t>(number));
        }
        return numbers;
    } else {
        std::vector<std::string> texts;
        for (const auto& text : value) {
            texts.push_back(toText(text));
        }
        return texts;
    }
}

/// Collects values for binding. A single `Arguments` is taken as it is, for statements put together at run time.
template <class... Args>
Arguments arguments(const Args&... args)
{
    if constexpr (std::same_as<std::tuple<Args...>, std::tuple<Arguments>>) {
        return (args, ...);
    } else {
        Arguments values;
        values.reserve(sizeof...(args));
        (values.push_back(toValue(args)), ...);
        return values;
    }
}

/// The pattern for `like :1 escape '\'` that matches exactly the texts that begin with `prefix`.
std::string likePrefix(std::string_view prefix);

} // namespace Nerb::Sql
