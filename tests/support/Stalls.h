#pragma once

// Packages that hold up the worker thread, for stories about what happens meanwhile.

#include <future>

#include "session/worker/Packages.h"

namespace Nerbsm::Testing {

/// A package without effect that holds up the worker until the promise is kept or given up. It writes no session
/// record, so that the worker stores none of the packages queued behind it together with it, before it ends.
class Stall : public IBasePkg {
public:
    explicit Stall(std::promise<void>& end) : IBasePkg(PkgType::AuditDetail), m_end(end.get_future()) {}
    ~Stall() override { m_end.wait(); }

private:
    std::future<void> m_end;
};

/// A stall that says when the worker has reached it.
class Hold : public Stall {
public:
    Hold(std::promise<void>& reached, std::promise<void>& end) : Stall(end), m_reached(reached) {}
    ~Hold() override { m_reached.set_value(); }

private:
    std::promise<void>& m_reached;
};

} // namespace Nerbsm::Testing
