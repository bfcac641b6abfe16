#pragma once

#include <cstdint>
#include <list>
#include <map>

namespace Nerbsm {

/// Tells how the commands of an NE are numbered after a change of its software. A product may supply one as
/// lib/updateNEAccess.so below the installation's root, exporting `extern "C" NEAccessUpdateMapProvider* create()`.
class NEAccessUpdateMapProvider {
public:
    /// The new commands that replace each old one.
    using CommandMap = std::map<std::int32_t, std::list<std::int32_t>>;

    static constexpr std::int32_t kMapGiven = 1;

    virtual ~NEAccessUpdateMapProvider() = default;

    /// For the classes "<type>_<sub-type>". Any answer but `kMapGiven` means that there is no map. It runs under the
    /// service's locks, so it must not call the service.
    virtual std::int32_t getAccessUpdateMap(std::int32_t oldType, std::int32_t oldSubType, std::int32_t newType,
                                            std::int32_t newSubType, CommandMap& map) = 0;
};

} // namespace Nerbsm
