#include "runtime/Text.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <limits>

#include "platform/config/SettingRules.h"
#include "platform/log/Trace.h"
#include "platform/os/Clock.h"
#include "runtime/settings/LogResult.h"

namespace Nerbsm {
namespace {

constexpr std::wstring_view kForbiddenInNames = L"\t`~*()=+\\|[]{};':\",<>/?";
constexpr std::wstring_view kForbiddenInSetNames = L"\t`~*=+\\|[]{};':\",<>?";

constexpr std::size_t longestName(SpecialCharType type)
{
    return type == SpecialCharType::User ? 32 : type == SpecialCharType::UserGroup ? 50 : 100;
}

constexpr auto upper = []<class Char>(Char character) {
    return character >= 'a' && character <= 'z' ? static_cast<Char>(character - 'a' + 'A') : character;
};

template <class View>
View strip(View text, View characters)
{
    text.remove_prefix(std::min(text.find_first_not_of(characters), text.size()));
    return text.substr(0, text.find_last_not_of(characters) + 1);
}

template <class Char>
std::vector<std::basic_string<Char>> split(std::basic_string_view<Char> text, Char separator)
{
    std::vector<std::basic_string<Char>> pieces;
    while (!text.empty()) {
        pieces.emplace_back(text.substr(0, text.find(separator)));
        text.remove_prefix(std::min(pieces.back().size() + 1, text.size()));
    }
    return pieces;
}

} // namespace

bool isValidName(std::wstring_view name, SpecialCharType type)
{
    if (name.empty() || name.size() > longestName(type) || name.starts_with(L' ')) {
        return false;
    }
    if (type == SpecialCharType::UserGroup && name.starts_with(L"_private")) {
        return false;
    }
    return name.find_first_of(type == SpecialCharType::Set ? kForbiddenInSetNames : kForbiddenInNames) == name.npos;
}

std::wstring foldCase(std::wstring_view text)
{
    std::wstring folded(text);
    std::ranges::transform(folded, folded.begin(), upper);
    return folded;
}

bool isSameWStrIgnoreCase(std::wstring_view left, std::wstring_view right)
{
    return std::ranges::equal(left, right, {}, upper, upper);
}

bool isSameStrIgnoreCase(std::string_view left, std::string_view right)
{
    return std::ranges::equal(left, right, {}, upper, upper);
}

std::string_view trimmed(std::string_view text, std::string_view characters)
{
    return strip(text, characters);
}

std::wstring trimWString(std::wstring_view text)
{
    return std::wstring(strip<std::wstring_view>(text, L" \t\n\r"));
}

std::vector<std::string> splitByChar(std::string_view text, char separator)
{
    return split(text, separator);
}

std::vector<std::wstring> splitByCharW(std::wstring_view text, wchar_t separator)
{
    return split(text, separator);
}

std::string joinStrings(const std::vector<std::string>& parts, char separator)
{
    std::string text;
    for (const std::string& part : parts) {
        if (&part != &parts.front()) {
            text += separator;
        }
        text += part;
    }
    return text;
}

std::int32_t toInt(std::string_view text)
{
    return Nerb::leadingNumber(text);
}

bool hasIntersection(const std::set<std::int32_t>& left, const std::set<std::int32_t>& right)
{
    return std::ranges::any_of(left, [&](std::int32_t id) { return right.contains(id); });
}

std::int64_t makeDayBeginTime()
{
    const std::time_t now = Clock::now();
    std::tm local{};
    ::localtime_r(&now, &local);
    local.tm_hour = local.tm_min = local.tm_sec = 0;
    local.tm_isdst = -1;
    return std::mktime(&local);
}

bool initTimeZone()
{
    ::tzset();
    return true;
}

bool appendLocalTimeString(std::int64_t time, std::string_view format, std::string& out)
{
    std::tm local{};
    if (!::localtime_r(&time, &local)) {
        return false;
    }
    out += Nerb::formatTrace(
        format, {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec});
    return true;
}

void appendListSeparator(std::size_t count, std::size_t index, std::wstring& out)
{
    if (count != 1 && index + 1 != count) {
        out += textOf(LogResult::ListSeparator);
    }
}

void writefulllog(std::string_view text, std::size_t pieceLength)
{
    if (pieceLength == 0 || !Nerb::TraceClient::isOn(Nerb::TraceLevel::Progress)) {
        return;
    }
    do {
        const std::string_view whole = Nerb::cutUtf8(text, pieceLength);
        const std::string_view piece = whole.empty() ? text.substr(0, pieceLength) : whole;
        SM_TRACE(Progress, "%s", piece);
        text.remove_prefix(piece.size());
    } while (!text.empty());
}

} // namespace Nerbsm
