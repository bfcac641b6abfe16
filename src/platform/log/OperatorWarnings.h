#pragma once

#include <functional>
#include <string>

namespace Nerb {

/// Tells the operator that the service goes on without a file or a setting that it cannot use: one sentence that names
/// the file or the setting, what is wrong with it, and what the service uses instead. The sentence is traced, and the
/// listener, if there is one, hears it once while it listens. Thread-safe; never throws.
void warnOperator(const std::string& sentence) noexcept;

/// Tells the operator of a change in what a serving service can do, such as a database that it cannot reach: the
/// sentence is traced, and the listener, if there is one, hears it each time. Thread-safe; never throws.
void noticeOperator(const std::string& sentence) noexcept;

/// Hears the operator's warnings and notices while it lives, one sentence at a time, on the thread that tells them. A
/// process has one at a time.
class OperatorWarnings {
public:
    using Listener = std::function<void(const std::string& sentence)>;

    /// An empty `listener` hears nothing.
    explicit OperatorWarnings(Listener listener);
    ~OperatorWarnings();
    OperatorWarnings(const OperatorWarnings&) = delete;
    OperatorWarnings& operator=(const OperatorWarnings&) = delete;
};

} // namespace Nerb
