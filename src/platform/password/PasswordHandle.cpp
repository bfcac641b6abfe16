#include "platform/password/PasswordHandle.h"

#include <argon2.h>
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <mutex>
#include <optional>
#include <semaphore>
#include <stdexcept>
#include <thread>
#include <utility>

#include "platform/config/Setting.h"
#include "platform/config/SettingRules.h"
#include "platform/crypto/Crypto.h"

namespace {

constexpr std::size_t kDigestBytes = 32;
constexpr std::size_t kSaltBytes = 16;
constexpr std::string_view kAlgorithm = "$argon2id$";

constexpr char kCostSettings[] = "/nerb/security/passwordHash";

/// The bounds of the settings also hold for stored forms, so that an imported one cannot exhaust the machine.
constexpr const Nerb::SettingRule& kMemoryKiB = Nerb::settingRule("/nerb/security/passwordHash/MemoryKiB");
constexpr const Nerb::SettingRule& kPasses = Nerb::settingRule("/nerb/security/passwordHash/Passes");

bool allows(const Nerb::SettingRule& cost, std::int32_t value)
{
    return cost.least <= value && value <= cost.most;
}

/// The value among the settings as its rule takes it.
std::int32_t configured(const Nerb::SettingRule& cost, const std::map<std::string, std::string>& settings)
{
    const auto found = settings.find(std::string(cost.key()));
    return std::stoi(Nerb::usedValue(cost, found == settings.end() ? std::nullopt : std::optional(found->second)));
}

struct Parameters {
    std::int32_t memoryKiB = 0;
    std::int32_t passes = 0;
    std::string salt;
};

bool sameCost(const Parameters& a, const Parameters& b)
{
    return a.memoryKiB == b.memoryKiB && a.passes == b.passes;
}

/// Takes a number and the "$" after it off the front of `rest`; 0 when they are not there.
std::int32_t takeNumber(std::string_view& rest)
{
    std::int32_t number = 0;
    rest.remove_prefix(std::from_chars(rest.data(), rest.data() + rest.size(), number).ptr - rest.data());
    if (!rest.starts_with('$')) {
        return 0;
    }
    rest.remove_prefix(1);
    return number;
}

std::optional<Parameters> parametersOf(std::string_view stored)
{
    if (!PasswordHandle::isOneWayForm(stored)) {
        return std::nullopt;
    }
    stored.remove_prefix(2 * kDigestBytes + kAlgorithm.size());
    std::optional<Parameters> parameters(std::in_place);
    parameters->memoryKiB = takeNumber(stored);
    parameters->passes = takeNumber(stored);
    parameters->salt = Nerb::fromHex(stored).value_or("");
    if (!allows(kMemoryKiB, parameters->memoryKiB) || !allows(kPasses, parameters->passes) ||
        parameters->salt.size() != kSaltBytes) {
        return std::nullopt;
    }
    return parameters;
}

std::string formOf(std::string_view digest, const Parameters& parameters)
{
    return fmt::format("{}{}{}${}${}", Nerb::toHex(digest), kAlgorithm, parameters.memoryKiB, parameters.passes,
                       Nerb::toHex(parameters.salt));
}

/// Takes one of the slots of `PasswordHandle::concurrentHashes` for its life.
class HashSlot {
public:
    HashSlot() { slots().acquire(); }
    ~HashSlot() { slots().release(); }
    HashSlot(const HashSlot&) = delete;
    HashSlot& operator=(const HashSlot&) = delete;

private:
    static std::counting_semaphore<>& slots()
    {
        static std::counting_semaphore<> free(static_cast<std::ptrdiff_t>(PasswordHandle::concurrentHashes()));
        return free;
    }
};

std::string oneWayForm(std::string_view password, const Parameters& parameters)
{
    std::string digest(kDigestBytes, '\0');
    const HashSlot slot;
    const int result = argon2id_hash_raw(parameters.passes, parameters.memoryKiB, 1, password.data(), password.size(),
                                         parameters.salt.data(), parameters.salt.size(), digest.data(), digest.size());
    if (result != ARGON2_OK) {
        throw std::runtime_error(argon2_error_message(result));
    }
    return formOf(digest, parameters);
}

/// Reads the settings once for both.
Parameters configuredParameters(std::string salt = {})
{
    std::map<std::string, std::string> settings;
    Setting::instance()->getGroupParams(kCostSettings, settings);
    return {configured(kMemoryKiB, settings), configured(kPasses, settings), std::move(salt)};
}

/// Argon2's time grows with the memory that it fills, once for each pass.
std::int64_t workOf(const Parameters& parameters)
{
    return std::int64_t{parameters.memoryKiB} * parameters.passes;
}

/// The cost of the heaviest stored form that the service has been shown since it last forgot them.
class HeaviestForm {
public:
    void heed(const Parameters& parameters)
    {
        const std::lock_guard guard(m_mutex);
        if (workOf(parameters) > workOf(m_cost)) {
            m_cost = {parameters.memoryKiB, parameters.passes, {}};
        }
    }

    void forget()
    {
        const std::lock_guard guard(m_mutex);
        m_cost = {};
    }

    Parameters cost() const
    {
        const std::lock_guard guard(m_mutex);
        return m_cost;
    }

private:
    mutable std::mutex m_mutex;
    Parameters m_cost;
};

HeaviestForm& heaviestForm()
{
    static HeaviestForm heaviest;
    return heaviest;
}

/// What every check costs: the configured cost, or that of a heavier stored form, as after the cost was lowered.
Parameters costOfChecks()
{
    const Parameters configured = configuredParameters();
    const Parameters heaviest = heaviestForm().cost();
    return workOf(heaviest) > workOf(configured) ? heaviest : configured;
}

/// After a check at a cost below that of every check, hashes once more for the rest of the work, at the passes of
/// every check, so that a check of an older form takes as long as that of a current one or of `formOfNobody`.
void makeWeight(std::string_view password, const Parameters& checked)
{
    const Parameters full = costOfChecks();
    const std::int64_t missing = workOf(full) - workOf(checked);
    const auto memoryKiB = static_cast<std::int32_t>(missing / full.passes);
    if (memoryKiB >= kMemoryKiB.least) {
        static_cast<void>(oneWayForm(password, {memoryKiB, full.passes, std::string(kSaltBytes, '\0')}));
    }
}

std::string encryptNow(std::string_view password)
{
    if (password.size() > PasswordHandle::kLongestPassword) {
        throw std::runtime_error("the password is too long");
    }
    const Parameters parameters = configuredParameters(Nerb::randomBytes(kSaltBytes));
    heaviestForm().heed(parameters);
    return oneWayForm(password, parameters);
}

bool matchesNow(std::string_view password, std::string_view stored)
{
    const std::optional<Parameters> parameters = parametersOf(stored);
    if (!parameters || password.size() > PasswordHandle::kLongestPassword) {
        return false;
    }
    const bool matched = Nerb::equalInConstantTime(oneWayForm(password, *parameters), stored);
    makeWeight(password, *parameters);
    return matched;
}

thread_local HashedAside* innermostAside = nullptr;
/// The aside that keeps the answers of the checks on this thread, while it records.
thread_local HashedAside* recordingAside = nullptr;

} // namespace

std::string PasswordHandle::encrypt(std::string_view, std::string_view, std::string_view password, short)
{
    if (std::optional<std::string> made = HashedAside::takeMade(password)) {
        return *std::move(made);
    }
    return encryptNow(password);
}

std::string PasswordHandle::formOfNobody()
{
    static std::mutex mutex;
    static Parameters made;
    static std::string form;
    const Parameters cost = costOfChecks();
    const std::lock_guard guard(mutex);
    if (form.empty() || !sameCost(made, cost)) {
        made = {cost.memoryKiB, cost.passes, Nerb::randomBytes(kSaltBytes)};
        form = formOf(Nerb::randomBytes(kDigestBytes), made);
    }
    return form;
}

void PasswordHandle::heedStoredForm(std::string_view stored)
{
    if (const std::optional<Parameters> parameters = parametersOf(stored)) {
        heaviestForm().heed(*parameters);
    }
}

void PasswordHandle::forgetStoredForms()
{
    heaviestForm().forget();
}

bool PasswordHandle::isOneWayForm(std::string_view stored)
{
    return stored.find(kAlgorithm) == 2 * kDigestBytes;
}

bool PasswordHandle::needsRehash(std::string_view stored)
{
    const std::optional<Parameters> parameters = parametersOf(stored);
    return parameters && !sameCost(*parameters, configuredParameters());
}

bool PasswordHandle::matches(std::string_view password, std::string_view stored)
{
    if (const std::optional<bool> matched = HashedAside::checked(password, stored)) {
        return *matched;
    }
    if (recordingAside) {
        return recordingAside->check(password, stored);
    }
    return matchesNow(password, stored);
}

std::size_t PasswordHandle::concurrentHashes()
{
    static const std::size_t cores = std::max(1U, std::thread::hardware_concurrency());
    return cores;
}

HashedAside::HashedAside() : m_outer(innermostAside)
{
    innermostAside = this;
}

HashedAside::~HashedAside()
{
    innermostAside = m_outer;
}

bool HashedAside::check(std::string_view password, std::string_view stored)
{
    return m_checked.emplace_back(password, stored, matchesNow(password, stored)).matched;
}

void HashedAside::make(std::string_view password)
{
    try {
        m_made.emplace_back(password, encryptNow(password));
    } catch (const std::exception&) {
        // `encrypt` under the lock refuses it as well.
    }
}

bool HashedAside::record(const std::function<void()>& check)
{
    HashedAside* const outer = std::exchange(recordingAside, this);
    bool returned = true;
    try {
        check();
    } catch (...) {
        returned = false;
    }
    recordingAside = outer;
    return returned;
}

std::optional<bool> HashedAside::checked(std::string_view password, std::string_view stored)
{
    for (const HashedAside* aside = innermostAside; aside; aside = aside->m_outer) {
        for (const Checked& entry : aside->m_checked) {
            if (entry.stored == stored && Nerb::equalInConstantTime(entry.password.text, password)) {
                return entry.matched;
            }
        }
    }
    return std::nullopt;
}

std::optional<std::string> HashedAside::takeMade(std::string_view password)
{
    const Parameters configured = configuredParameters();
    for (HashedAside* aside = innermostAside; aside; aside = aside->m_outer) {
        for (Made& entry : aside->m_made) {
            const std::optional<Parameters> cost = parametersOf(entry.form);
            if (!entry.taken && cost && sameCost(*cost, configured) &&
                Nerb::equalInConstantTime(entry.password.text, password)) {
                entry.taken = true;
                return entry.form;
            }
        }
    }
    return std::nullopt;
}
