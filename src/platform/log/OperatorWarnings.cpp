/*
 * Passes sentences to the trace and then to one listener shared by the whole process. The listener
 * runs while the mutex is held, so it must not warn, give notice or replace itself from inside the
 * call. The state is made at its first use.
 */
#include "platform/log/OperatorWarnings.h"

#include <mutex>
#include <set>

#include "platform/log/Trace.h"

namespace Nerb {
namespace {

struct Listening {
    std::mutex mutex;
    OperatorWarnings::Listener listener;
    std::set<std::string> heard;
};

Listening& listening()
{
    static Listening state;
    return state;
}

} // namespace

void warnOperator(const std::string& sentence) noexcept
try {
    SM_TRACE(Warning, "%s", sentence);
    Listening& state = listening();
    const std::scoped_lock lock(state.mutex);
    // A sentence told while nobody listens is not marked as heard, so a later listener can still
    // get it.
    if (state.listener && state.heard.insert(sentence).second) {
        state.listener(sentence);
    }
} catch (...) {
    // A warning that cannot be told changes nothing that the service does.
}

void noticeOperator(const std::string& sentence) noexcept
try {
    SM_TRACE(Failure, "%s", sentence);
    Listening& state = listening();
    const std::scoped_lock lock(state.mutex);
    if (state.listener) {
        state.listener(sentence);
    }
} catch (...) {
    // As for a warning.
}

OperatorWarnings::OperatorWarnings(Listener listener)
{
    Listening& state = listening();
    const std::scoped_lock lock(state.mutex);
    state.listener = std::move(listener);
    state.heard.clear();
}

OperatorWarnings::~OperatorWarnings()
{
    Listening& state = listening();
    // Waits for a running call of the listener, so none is under way once this returns.
    const std::scoped_lock lock(state.mutex);
    state.listener = nullptr;
}

} // namespace Nerb
