#include "platform/sql/Value.h"

#include "platform/os/Utf8.h"

namespace Nerb::Sql {

std::string toText(std::wstring_view text)
{
    return narrow(text);
}

std::string likePrefix(std::string_view prefix)
{
    std::string pattern;
    for (const char character : prefix) {
        if (character == '%' || character == '_' || character == '\\') {
            pattern += '\\';
        }
        pattern += character;
    }
    return pattern + '%';
}

} // namespace Nerb::Sql
