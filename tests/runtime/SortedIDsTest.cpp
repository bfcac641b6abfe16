#include <gtest/gtest.h>

#include <random>
#include <set>

#include "runtime/SortedIDs.h"

namespace Nerbsm {
namespace {

TEST(SortedIDs, AgreesWithAnOrderedSetAsItGrowsPastItsPlaceAndShrinks)
{
    for (const int range : {3, 8, 40}) {
        std::mt19937 random(range);
        SortedIDs ids;
        std::set<std::int32_t> model;
        for (int step = 0; step < 5'000; ++step) {
            const auto id = static_cast<std::int32_t>(random() % range) - 1;
            if (random() % 3 != 0) {
                ids.insert(id);
                model.insert(id);
            } else {
                ids.erase(id);
                model.erase(id);
            }
            ASSERT_TRUE(std::ranges::equal(ids.all(), model)) << "step " << step;
            ASSERT_EQ(ids.empty(), model.empty());
        }
    }
}

} // namespace
} // namespace Nerbsm
