#include "statictype/SOType.h"

namespace Nerbsm {
namespace {

void writeBit(AccessSegments& words, int bit, bool set)
{
    const AccessBitPlace place(bit);
    std::int32_t& word = words[place.segment][place.word];
    word = set ? word | place.mask : word & ~place.mask;
}

} // namespace

SOType::SOType(short classType, std::wstring className, std::int32_t typeID, std::int32_t seriesID)
    : m_classType(classType), m_className(std::move(className)), m_typeID(typeID), m_seriesID(seriesID)
{
}

bool SOType::isequal(const SOType& other) const
{
    return m_classType == other.m_classType && m_className == other.m_className;
}

bool SOType::operator==(const SOType& other) const
{
    return m_typeID == other.m_typeID && m_seriesID == other.m_seriesID && isequal(other);
}

int SOType::setAccess(std::int32_t accessID, int bit)
{
    if (bit < 1) {
        return kNotInLayout;
    }
    m_layout[AccessBitPlace(bit).segment].emplace(accessID, bit);
    return 0;
}

void SOType::grantAccess(AccessSegments& words, std::int32_t accessID, int mode) const
{
    const bool wholeClass = accessID == 0 || accessID == m_typeID;
    if (wholeClass && mode == kRevoke) {
        words.clear();
    }
    for (const auto& [segment, bits] : m_layout) {
        if (wholeClass) {
            for (const auto& [id, bit] : bits) {
                writeBit(words, bit, mode != kRevoke);
            }
        } else if (const auto found = bits.find(accessID); found != bits.end()) {
            writeBit(words, found->second, mode == kGrant);
        }
    }
}

int SOType::checkAccess(const AccessSegments& words, std::int32_t accessID) const
{
    for (const auto& [segment, bits] : m_layout) {
        if (accessID == m_typeID) {
            for (const auto& [id, bit] : bits) {
                if (!checkByAccessBit(words, bit)) {
                    return 0;
                }
            }
        } else if (const auto found = bits.find(accessID); found != bits.end()) {
            return checkByAccessBit(words, found->second) ? 1 : 0;
        }
    }
    return accessID == m_typeID ? 1 : kNotInLayout;
}

SOType::AccessList SOType::getAccessList(const AccessSegments& words) const
{
    if (checkAccess(words, m_typeID) == 1) {
        return {.accessIDs = {}, .all = true};
    }
    AccessList granted;
    for (const auto& [segment, bits] : m_layout) {
        for (const auto& [id, bit] : bits) {
            if (checkByAccessBit(words, bit)) {
                granted.accessIDs.push_back(id);
            }
        }
    }
    return granted;
}

bool SOType::checkByAccessBit(const AccessSegments& words, int bit)
{
    if (bit < 1) {
        return false;
    }
    const AccessBitPlace place(bit);
    const auto segment = words.find(place.segment);
    return segment != words.end() && (segment->second[place.word] & place.mask) != 0;
}

} // namespace Nerbsm
