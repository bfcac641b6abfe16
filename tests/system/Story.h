#pragma once

// One long day of administration that makes every kind of change and calls every operation that takes a token. Each
// step is valid where it stands, so a test can disturb it and then let it happen.

#include <functional>
#include <string>
#include <vector>

#include "support/Service.h"

namespace Nerbsm::Testing {

/// What an operation asks of its caller.
enum class Gate {
    Trusted, ///< nothing
    Owner,   ///< nothing, but it acts only for the owner of a session
    Token,   ///< a live session
    Right,   ///< a right that an ordinary user lacks
    Veiled,  ///< the same, but its lack shows as CORBA::UNKNOWN
};

enum class Effect {
    None,     ///< on the database, as far as the caller waits for it
    Atomic,   ///< all or nothing
    Stepwise, ///< a failure keeps the steps before it
    Followed, ///< of the inventory, which has changed in any case; a reconciliation completes a half
};

struct Step {
    std::string name;
    Gate gate;
    Effect effect;
    /// A failure that the operation reports by its result is thrown as `kFailureResult`.
    std::function<void(const SecurityToken&)> run;
    /// The exception that even the super user gets.
    std::string answer;
};

inline constexpr char kFailureResult[] = "BAD_OPERATION";

// What exists before the first step: two routers in a subnet, and the member of a group that holds nothing yet.
inline constexpr wchar_t kRouter[] = L"7_1";
inline constexpr wchar_t kReboot[] = L"11";
inline constexpr wchar_t kConfigure[] = L"12";
inline constexpr wchar_t kOperators[] = L"Operators";
inline constexpr wchar_t kOperator[] = L"olga";

inline constexpr char kNEPassword[] = "Ne-Secr3t-one";
inline constexpr char kNewNEPassword[] = "Ne-Secr3t-two";
inline constexpr char kBatchPassword[] = "B4tch-of-them";

class Story : public Service {
protected:
    Story();

    static std::vector<Step> steps();
    /// What follows the day: the changes of a regional (SSA) operator, and the transfer of ACLs and policies.
    static std::vector<Step> laterSteps();

    /// The super user's token; a new one when a step has ended his session.
    const SecurityToken& director();
    /// Runs the step as the super user, and settles.
    void play(const Step& step);

private:
    SecurityToken m_director;
};

/// The octets of an IDL value.
template <class Value>
std::string marshalled(const Value& value)
{
    cdrMemoryStream stream(0, true);
    value >>= stream;
    return {static_cast<const char*>(stream.bufPtr()), stream.bufSize()};
}

} // namespace Nerbsm::Testing
