// A product's access update provider, which knows one upgrade: from the class 23_1 to 23_2.

#include "platform/inventory/NEAccessUpdateMapProvider.h"

namespace {

struct Provider : Nerbsm::NEAccessUpdateMapProvider {
    std::int32_t getAccessUpdateMap(std::int32_t oldType, std::int32_t oldSubType, std::int32_t newType,
                                    std::int32_t newSubType, CommandMap& map) override
    {
        if (oldType != 23 || oldSubType != 1 || newType != 23 || newSubType != 2) {
            return 0;
        }
        map = {{10, {20}}, {11, {21, 22, 404}}, {404, {20}}};
        return kMapGiven;
    }
};

} // namespace

extern "C" Nerbsm::NEAccessUpdateMapProvider* create()
{
    return new Provider;
}
