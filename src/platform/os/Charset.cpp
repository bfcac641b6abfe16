/*
 * Converts text between two character sets through iconv, one buffer at a time, and gives up the
 * whole result at the first failure.
 */
#include "platform/os/Charset.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>

namespace Nerb {

std::optional<std::string> convertCharset(std::string_view text, const std::string& from, const std::string& to)
{
    iconv_t opened = ::iconv_open(to.c_str(), from.c_str());
    if (reinterpret_cast<std::intptr_t>(opened) == -1) {
        return std::nullopt;
    }
    const std::unique_ptr<void, int (*)(iconv_t)> converter(opened, ::iconv_close);

    std::string converted;
    char* in = const_cast<char*>(text.data());
    for (std::size_t inLeft = text.size(); inLeft > 0;) {
        std::array<char, 4096> buffer;
        char* out = buffer.data();
        std::size_t outLeft = buffer.size();
        // E2BIG only says that the buffer is full: `in` and `inLeft` have moved on, and the next
        // round continues there. An invalid or cut-off sequence gives nothing.
        if (::iconv(converter.get(), &in, &inLeft, &out, &outLeft) == SIZE_MAX && errno != E2BIG) {
            return std::nullopt;
        }
        converted.append(buffer.data(), out);
    }
    return converted;
}

} // namespace Nerb
