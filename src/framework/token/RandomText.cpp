#include "framework/token/RandomText.h"

#include <ace/OS_NS_stdlib.h>

#include <array>
#include <atomic>
#include <stdexcept>

#include "platform/crypto/Crypto.h"
#include "platform/log/Trace.h"
#include "platform/os/Clock.h"

namespace Nerbsm {

namespace {

std::uint32_t drawFifteenBits()
{
    static std::atomic<std::uint64_t> draws = 0;
    auto seed = static_cast<unsigned>(++draws * static_cast<std::uint64_t>(Clock::now()));
    return static_cast<std::uint32_t>(ACE_OS::rand_r(&seed)) & 0x7fff;
}

} // namespace

std::string getRandStrWithWENDU()
{
    std::array<unsigned char, 16> bytes{};
    if (CRYPT_random(bytes.data(), bytes.size()) != 0) {
        SM_TRACE(Progress, "Nerbsm::getRandStrWithWENDU>>get random str from wendu failed.");
        throw std::runtime_error("the random source failed");
    }
    return bytesToHexString(bytes.data(), bytes.size());
}

std::uint32_t getTimeSeededRand()
{
    const std::uint32_t high = drawFifteenBits();
    return high << 16 | drawFifteenBits();
}

std::string bytesToHexString(const unsigned char* bytes, std::size_t count)
{
    return Nerb::toHex(bytesToString(bytes, count));
}

} // namespace Nerbsm
