/*
 * Reads a whole key=value file into a map once, then answers typed questions from memory. The
 * typed readers build on text and required, and faults in values go through refuse, which names
 * file and key but not the value. The values are wiped with the object, since some are passwords.
 */
#include "platform/auth/AuthFile.h"

#include <charconv>
#include <iterator>
#include <ranges>
#include <sstream>

#include "platform/crypto/Crypto.h"
#include "platform/os/Files.h"

namespace Nerb {
namespace {

std::string_view withoutBlanks(std::string_view text)
{
    constexpr char kBlanks[] = " \t\r";
    // For text that is all blanks both searches give npos: the prefix becomes the whole text, and
    // npos + 1 wraps to 0, so the result is empty.
    text.remove_prefix(std::min(text.find_first_not_of(kBlanks), text.size()));
    return text.substr(0, text.find_last_not_of(kBlanks) + 1);
}

} // namespace

AuthFile::AuthFile(std::filesystem::path file) : m_file(std::move(file))
{
    std::optional<std::string> bytes = readFile(m_file);
    if (!bytes) {
        throw Error("cannot read " + m_file.string() + ": " + whyUnreadable(m_file));
    }
    const Secret content(std::move(*bytes));
    for (const auto piece : std::views::split(content.text, '\n')) {
        const std::string_view line = withoutBlanks({piece.begin(), piece.end()});
        // The line is trimmed first, so an indented "#" is a comment as well. The first "="
        // divides it: "a=b=c" gives key "a" and value "b=c".
        if (const std::size_t equals = line.find('='); equals != line.npos && !line.starts_with('#')) {
            // emplace leaves an existing key alone, which is how the first line wins.
            m_entries.emplace(withoutBlanks(line.substr(0, equals)), withoutBlanks(line.substr(equals + 1)));
        }
    }
}

AuthFile::~AuthFile()
{
    for (auto& [key, value] : m_entries) {
        wipe(value);
    }
}

std::string AuthFile::text(const std::string& key, const std::string& fallback) const
{
    const auto entry = m_entries.find(key);
    return entry == m_entries.end() || entry->second.empty() ? fallback : entry->second;
}

std::string AuthFile::required(const std::string& key) const
{
    std::string value = text(key);
    if (value.empty()) {
        refuse(key, "is missing");
    }
    return value;
}

std::vector<std::string> AuthFile::words(const std::string& key) const
{
    std::istringstream value(required(key));
    return {std::istream_iterator<std::string>(value), {}};
}

int AuthFile::number(const std::string& key, int least, int most, std::optional<int> fallback) const
{
    const std::string digits = fallback ? text(key, std::to_string(*fallback)) : required(key);
    int value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The parse must reach the string's terminator, so "3x" and "3 4" are refused, as is a number
    // too large for int.
    if (error != std::errc() || *end != '\0' || value < least || value > most) {
        refuse(key, "must be a number from " + std::to_string(least) + " to " + std::to_string(most));
    }
    return value;
}

std::string AuthFile::path(const std::string& key) const
{
    const std::string name = text(key);
    // An absolute name replaces the folder, by the rule of the path operator.
    return name.empty() ? name : (m_file.parent_path() / name).string();
}

void AuthFile::refuse(const std::string& key, const std::string& fault) const
{
    throw Error(m_file.string() + ": " + key + ' ' + fault);
}

} // namespace Nerb
