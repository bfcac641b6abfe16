#pragma once

// The pieces that audit descriptions are made of.

#include <string>
#include <string_view>
#include <vector>

#include "runtime/settings/LogResult.h"

namespace Nerbsm {

inline constexpr wchar_t kItemEnd[] = L" \n";

/// "label: value".
inline std::wstring labelled(LogResult label, std::wstring_view value)
{
    return (textOf(label) + textOf(LogResult::LabelSeparator)).append(value);
}

/// "label: value" and the end of the line.
inline std::wstring logItem(LogResult label, std::wstring_view value)
{
    return labelled(label, value) + kItemEnd;
}

inline const std::wstring& yesOrNo(bool yes)
{
    return textOf(yes ? LogResult::Yes : LogResult::No);
}

/// "first,second,third".
inline std::wstring listed(const std::vector<std::wstring>& names)
{
    std::wstring text;
    for (const std::wstring& name : names) {
        text += &name == &names.front() ? name : textOf(LogResult::ListSeparator) + name;
    }
    return text;
}

} // namespace Nerbsm
