#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace Nerbsac {

inline constexpr int kServiceDone = 0;
inline constexpr int kServiceFailed = 30005;
inline constexpr int kServiceNotNeeded = 30018;

/// A service sets its environments up twice: before it builds its own objects, and once they are ready.
enum class SetUpPhase : std::int32_t { Early = 0, Ready = 1 };

struct MRBParameters {
    SetUpPhase phase = SetUpPhase::Early;
    std::int16_t moduleId = 0;
};

/// What the container knows of a service. A module makes one in its export `create_serviceex`; the container owns it.
class NerbServiceEx {
public:
    using Parameters = std::map<std::string, std::string>;

    virtual ~NerbServiceEx() = default;

    /// Both answer kServiceDone or kServiceFailed.
    virtual int initialize(std::string systemAgent, std::string serviceAgent, std::string service, std::string reserved,
                           Parameters params) = 0;
    virtual int finalize() = 0;

    /// Returns once the background work that a successful `initialize` began is done.
    virtual void waitUntilLoaded() = 0;

protected:
    // This platform has no message bus, request broker or ASN.1 stack for a service to join, so there is nothing to
    // set up or close. One that has them overrides these.
    virtual int initMRBEnv(void* /*MRBParameters*/) { return kServiceNotNeeded; }
    virtual int initCorbaEnv(void* /*SetUpPhase*/) { return kServiceNotNeeded; }
    virtual int initAsnEnv(void*) { return kServiceNotNeeded; }
    virtual int finiMRBEnv(void*) { return kServiceDone; }
    virtual int finiAsnEnv(void*) { return kServiceDone; }
    virtual int finiCorbaEnv(void*) { return kServiceDone; }
};

} // namespace Nerbsac
