/*
 * Converts between UTF-8 and wide strings, and cuts UTF-8 between characters. ASCII is copied
 * directly; the rest passes through `encode` and `decode`. What is no valid character becomes
 * U+FFFD, so bad input does not stop a conversion.
 */
#include "platform/os/Utf8.h"

#include <bit>

namespace Nerb {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
// Indexed by length in bytes; a smaller code in that length is an overlong form, which `decode`
// rejects.
constexpr char32_t kFirstOfLength[] = {0, 0, 0x80, 0x800, 0x10000};

bool isCharacter(char32_t code)
{
    return code < 0xD800 || (code > 0xDFFF && code <= 0x10FFFF);
}

bool isContinuation(char byte)
{
    return (byte & 0xC0) == 0x80;
}

void encode(char32_t code, std::string& out)
{
    int continuations = code < kFirstOfLength[3] ? 1 : code < kFirstOfLength[4] ? 2 : 3;
    // The cast keeps the low byte: for U+20AC, two continuations give 0xE0 | 0x2 = 0xE2, and the
    // loop adds 0x82 and 0xAC.
    out += static_cast<char>((0xFF80 >> continuations) | (code >> (6 * continuations)));
    while (continuations-- > 0) {
        out += static_cast<char>(0x80 | ((code >> (6 * continuations)) & 0x3F));
    }
}

/// Takes one multi-byte character, or one bad byte, off the front of `text`.
char32_t decode(std::string_view& text)
{
    const auto lead = static_cast<unsigned char>(text.front());
    // The leading one bits give the length; a single one marks a stray continuation byte.
    const auto length = static_cast<std::size_t>(std::countl_one(lead));
    if (length >= 2 && length <= 4) {
        char32_t code = lead & (0x7F >> length);
        std::size_t taken = 1;
        for (; taken < length && taken < text.size() && isContinuation(text[taken]); ++taken) {
            code = (code << 6) | (text[taken] & 0x3F);
        }
        if (taken == length && code >= kFirstOfLength[length] && isCharacter(code)) {
            text.remove_prefix(length);
            return code;
        }
    }
    // Dropping just one byte keeps what follows: E2 82 41 gives two replacements, then "A".
    text.remove_prefix(1);
    return kReplacement;
}

} // namespace

std::string narrow(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const wchar_t character : text) {
        const auto code = static_cast<char32_t>(character);
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else {
            encode(isCharacter(code) ? code : kReplacement, out);
        }
    }
    return out;
}

std::wstring widen(std::string_view text)
{
    std::wstring out;
    out.reserve(text.size());
    while (!text.empty()) {
        if (static_cast<unsigned char>(text.front()) < 0x80) {
            out += static_cast<wchar_t>(text.front());
            text.remove_prefix(1);
        } else {
            out += static_cast<wchar_t>(decode(text));
        }
    }
    return out;
}

std::string_view cutUtf8(std::string_view text, std::size_t bytes)
{
    if (text.size() <= bytes) {
        return text;
    }
    // `text[bytes]` is the first byte left out; while it is a continuation, the cut would split a
    // character. Cutting 61 E2 82 AC to 3 bytes steps back to 1.
    while (bytes > 0 && isContinuation(text[bytes])) {
        --bytes;
    }
    return text.substr(0, bytes);
}

} // namespace Nerb
