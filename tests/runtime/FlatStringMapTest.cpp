#include <gtest/gtest.h>

#include <map>
#include <random>

#include "runtime/FlatStringMap.h"

namespace Nerbsm {
namespace {

TEST(FlatStringMap, AgreesWithAnOrderedMapOverRandomChanges)
{
    for (const unsigned keys : {12U, 100U, 1500U}) {
        std::mt19937 random(keys);
        FlatStringMap<int> flat;
        std::map<std::string, int> model;
        for (int step = 0; step < 20'000; ++step) {
            const std::string key = std::to_string(random() % keys);
            ASSERT_EQ(flat.contains(key), model.contains(key)) << "step " << step;
            if (random() % 2 == 0) {
                ASSERT_EQ(flat.emplace(key, step)->second, model.emplace(key, step).first->second);
            } else {
                flat.erase(key);
                model.erase(key);
            }
        }
        std::map<std::string, int> listed;
        for (const auto& entry : std::as_const(flat)) {
            listed.insert(entry);
        }
        EXPECT_EQ(listed, model);
        EXPECT_EQ(flat.size(), model.size());
    }
}

} // namespace
} // namespace Nerbsm
