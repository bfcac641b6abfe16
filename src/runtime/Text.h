#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/Utf8.h"

namespace Nerbsm {

/// Selects a name rule.
enum class SpecialCharType { User = 0, UserGroup = 1, NEUser = 2, Set = 3 };

/// Not empty, not too long for its kind, no leading blank, and none of its kind's forbidden characters.
bool isValidName(std::wstring_view name, SpecialCharType type);

constexpr bool isValidID(std::int32_t id)
{
    return id != 0;
}

/// The text with its ASCII letters in upper case: the key under which case does not count.
std::wstring foldCase(std::wstring_view text);
bool isSameWStrIgnoreCase(std::wstring_view left, std::wstring_view right);
bool isSameStrIgnoreCase(std::string_view left, std::string_view right);

/// Without the given characters at both ends.
std::string_view trimmed(std::string_view text, std::string_view characters = " \t\n\r");

/// Without blanks, tabs and line ends at both ends.
std::wstring trimWString(std::wstring_view text);

/// The pieces between separators, empty ones too, and a rest after the last separator unless that is empty.
std::vector<std::string> splitByChar(std::string_view text, char separator);
std::vector<std::wstring> splitByCharW(std::wstring_view text, wchar_t separator);

/// The parts, with the separator between each two.
std::string joinStrings(const std::vector<std::string>& parts, char separator);

/// The number at the start of the text, by the rule of `atoi`, held to 32 bits; 0 when there is none.
std::int32_t toInt(std::string_view text);

bool hasIntersection(const std::set<std::int32_t>& left, const std::set<std::int32_t>& right);

/// Today's local midnight, in seconds since 1970.
std::int64_t makeDayBeginTime();

bool initTimeZone();

/// Appends year, month, day, hour, minute and second of the local time in a printf format.
bool appendLocalTimeString(std::int64_t time, std::string_view format, std::string& out);

/// Appends the audit texts' list separator, unless `index` is the last of `count` items.
void appendListSeparator(std::size_t count, std::size_t index, std::wstring& out);

/// The piece length at which the access checks trace their long texts.
inline constexpr std::size_t kTracePieceLength = 4000;

/// Traces a long text as lines of at most `pieceLength` bytes.
void writefulllog(std::string_view text, std::size_t pieceLength);

} // namespace Nerbsm
