/*
 * Checks how `SOType` maps access bits onto segments of four 32-bit words, by granting, listing
 * and revoking accesses on an `AccessSegments` map.
 */
#include <gmock/gmock.h>

#include "statictype/SOType.h"

namespace Nerbsm {
namespace {

constexpr std::int32_t kClassID = 7;
constexpr std::int32_t kTopBit = INT32_MIN;

/// Each access has the id 1000 + its bit.
SOType classWithBits(std::initializer_list<int> bits)
{
    SOType type(SMGlobalInfo::MO, L"Router", kClassID, 1);
    for (const int bit : bits) {
        type.setAccess(1000 + bit, bit);
    }
    return type;
}

TEST(AccessLayout, EachBitHasItsPlace)
{
    // Bits count from 1, with 32 to a word and 128 to a segment. Bit 33 is thus the lowest of the
    // second word, and bit 129 starts segment 1.
    const std::map<int, AccessSegments> places{
        {1, {{0, {1, 0, 0, 0}}}},         {32, {{0, {kTopBit, 0, 0, 0}}}}, {33, {{0, {0, 1, 0, 0}}}},
        {128, {{0, {0, 0, 0, kTopBit}}}}, {129, {{1, {1, 0, 0, 0}}}},
    };
    const SOType type = classWithBits({1, 32, 33, 128, 129});
    for (const auto& [bit, expected] : places) {
        AccessSegments words;
        type.grantAccess(words, 1000 + bit, SOType::kGrant);
        EXPECT_EQ(words, expected) << bit;
        EXPECT_THAT(type.getAccessList(words).accessIDs, testing::ElementsAre(1000 + bit));

        type.grantAccess(words, 1000 + bit, SOType::kRevoke);
        EXPECT_EQ(type.checkAccess(words, 1000 + bit), 0) << bit;
    }
}

TEST(AccessLayout, ClassIDStandsForEveryAccess)
{
    const SOType type = classWithBits({0, 1, 5, 129});
    // No bit of the class reaches segment 3, so this entry must be gone at the end.
    AccessSegments words{{3, {1, 1, 1, 1}}};

    type.grantAccess(words, kClassID, SOType::kGrant);
    EXPECT_TRUE(type.getAccessList(words).all);
    // Access 1000 has bit 0, which has no place in the words.
    EXPECT_EQ(type.checkAccess(words, 1000), SOType::kNotInLayout);

    // Taking one access from a full grant leaves the others, 1001 and 1129, but no longer the
    // class as a whole.
    type.grantAccess(words, 1005, SOType::kRevoke);
    EXPECT_EQ(type.checkAccess(words, kClassID), 0);
    EXPECT_THAT(type.getAccessList(words).accessIDs, testing::ElementsAre(1001, 1129));

    type.grantAccess(words, 0, SOType::kRevoke);
    EXPECT_EQ(words, (AccessSegments{{0, {}}, {1, {}}}));
}

} // namespace
} // namespace Nerbsm
