/*
 * Keeps the installation's secret keys. `create` writes them once, as lines of a name and
 * hexadecimal digits; the constructor reads them back and makes its object the one that `current`
 * hands to the ciphers through the shared pointer `loaded`. The RSA key goes its own way: it has a
 * separate file and is drawn or read on first use, under a mutex.
 */
#include "platform/crypto/Keys.h"

#include <stdexcept>

#include "platform/crypto/NerbRSACipher.h"
#include "platform/crypto/OpenSsl.h"
#include "platform/os/Files.h"

namespace Nerb {

namespace {

constexpr char kKeyFile[] = "etc/security/keys";
constexpr char kRsaFile[] = "etc/security/rsa.pem";
constexpr unsigned kRsaBits = 3072;

struct KeyKind {
    std::string_view name;
    std::size_t bytes;
};

constexpr KeyKind kCipher{"cipher", OpenSsl::kSivKeyBytes};
constexpr KeyKind kSessionToken{"session-token", 32};
constexpr KeyKind kServiceToken{"service-token", 32};

const Keys* loaded = nullptr;

/// Why the key file cannot be used, and what to do.
std::string unusable(const std::filesystem::path& file, const std::string& why)
{
    return "cannot use " + file.string() + ": " + why +
           "; restore it from a backup of this installation, since new keys could not read what these enciphered";
}

std::string readKey(std::string_view content, KeyKind kind, const std::filesystem::path& file)
{
    // The line break in front lets the name match only at the start of a line, not inside a
    // comment or at the end of a longer name.
    const std::string label = '\n' + std::string(kind.name) + '=';
    std::optional<std::string> key;
    if (const std::size_t line = content.find(label); line != content.npos) {
        content.remove_prefix(line + label.size());
        key = fromHex(content.substr(0, content.find('\n')));
    }
    // `fromHex` answers nothing for an odd length or a foreign character, and the size check
    // catches a key that lost whole bytes. A key of 32 bytes needs exactly 64 digits.
    if (!key || key->size() != kind.bytes) {
        throw std::runtime_error(unusable(file, "the key \"" + std::string(kind.name) + "\" is missing or damaged"));
    }
    return std::move(*key);
}

void store(const std::filesystem::path& file, std::string_view content)
{
    if (!replaceFile(file, content)) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

} // namespace

void Keys::create(const std::filesystem::path& root)
{
    const std::filesystem::path file = root / kKeyFile;
    if (std::filesystem::exists(file)) {
        throw std::runtime_error(file.string() + " exists already");
    }
    Secret content(
        "# The keys of this installation. Keep them secret, and back them up with the database:\n"
        "# without \"cipher\" the passwords of NE users cannot be read.\n");
    for (const KeyKind& kind : {kCipher, kSessionToken, kServiceToken}) {
        content.text += std::string(kind.name) + '=' + toHex(randomBytes(kind.bytes)) + '\n';
    }
    std::filesystem::create_directories(file.parent_path());
    store(file, content.text);
}

const Keys& Keys::current()
{
    if (!loaded) {
        throw std::logic_error("the installation's keys are not loaded");
    }
    return *loaded;
}

Keys::Keys(const std::filesystem::path& root) : m_root(root)
{
    const std::filesystem::path file = root / kKeyFile;
    std::optional<std::string> read = readFile(file);
    if (!read) {
        throw std::runtime_error(unusable(file, whyUnreadable(file)));
    }
    // The added line break lets `readKey` find a key on the very first line. This makes a second
    // copy of the secrets, so the first is wiped at once and this one at the end of the scope.
    const Secret content('\n' + *read);
    wipe(*read);
    m_cipher.text = readKey(content.text, kCipher, file);
    m_sessionToken.text = readKey(content.text, kSessionToken, file);
    m_serviceToken.text = readKey(content.text, kServiceToken, file);
    // Comes last, so that a damaged file throws before it can replace the keys in use.
    loaded = this;
}

Keys::~Keys()
{
    // A newer object may have taken over `loaded`; its keys then stay current.
    if (loaded == this) {
        loaded = nullptr;
    }
}

const std::string& Keys::rsaKey() const
{
    // Without the lock, two first callers could each draw a key and overwrite the other's file.
    // The reference stays valid after the lock is released, because the text no longer changes
    // once it is filled.
    const std::lock_guard guard(m_rsaMutex);
    if (m_rsa.text.empty()) {
        const std::filesystem::path file = m_root / kRsaFile;
        if (!std::filesystem::exists(file)) {
            store(file, Secret(NerbRSACipher::generateKeyPair(kRsaBits).privateKey).text);
        }
        // Read back even when just drawn, so the key in use is the stored one. An empty file
        // counts as unreadable and is not replaced. After a failure `m_rsa` stays empty, and the
        // next call tries again.
        m_rsa.text = readFile(file).value_or("");
        if (m_rsa.text.empty()) {
            throw std::runtime_error("cannot read " + file.string());
        }
    }
    return m_rsa.text;
}

} // namespace Nerb
