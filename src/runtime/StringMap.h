#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace Nerbsm {

/// Hashes a text in any of its forms, so that a look-up by view needs no temporary string.
template <typename Char>
struct TextHash {
    using is_transparent = void;

    std::size_t operator()(std::basic_string_view<Char> text) const
    {
        return std::hash<std::basic_string_view<Char>>{}(text);
    }
};

template <typename Value>
using StringMap = std::unordered_map<std::string, Value, TextHash<char>, std::equal_to<>>;

template <typename Value>
using WStringMap = std::unordered_map<std::wstring, Value, TextHash<wchar_t>, std::equal_to<>>;

using StringSet = std::unordered_set<std::string, TextHash<char>, std::equal_to<>>;

} // namespace Nerbsm
