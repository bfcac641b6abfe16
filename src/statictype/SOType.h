#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runtime/records/AccessRecords.h"
#include "runtime/settings/SMGlobalInfo.h"

namespace Nerbsm {

/// Where an access lies in the grant words. Bit numbers count from 1, with 128 to a segment and 32 to a word.
struct AccessBitPlace {
    /// `bit` must be 1 or more.
    explicit constexpr AccessBitPlace(int bit)
        : segment((bit - 1) / 128), word((bit - 1) % 128 / 32), mask(static_cast<std::int32_t>(1U << (bit - 1) % 32))
    {
    }

    std::int32_t segment;
    int word;
    std::int32_t mask;
};

/// A class of security objects, with the place of each of its accesses in the grant words.
class SOType {
public:
    /// The modes of `grantAccess`.
    static constexpr int kRevoke = 0;
    static constexpr int kGrant = 1;
    /// From `checkAccess` and `setAccess`: the access is not, or cannot be, in the layout.
    static constexpr int kNotInLayout = -1;

    /// The bit of every class's managed right.
    static constexpr int kManagedRightBit = 1;

    struct AccessList {
        std::vector<std::int32_t> accessIDs; ///< by segment and then by id; empty when `all` is true
        bool all = false;                    ///< every access of the class is granted
    };

    SOType(short classType, std::wstring className, std::int32_t typeID, std::int32_t seriesID);

    SMGlobalInfo::SOClassType getClassType() const { return SMGlobalInfo::getSOClassType(m_classType); }
    const std::wstring& getClassName() const { return m_className; }
    std::int32_t getTypeID() const { return m_typeID; }
    std::int32_t getSeriesID() const { return m_seriesID; }

    /// The same class type and name, whatever the ids.
    bool isequal(const SOType& other) const;
    bool operator==(const SOType& other) const;
    bool operator<(const SOType& other) const { return m_typeID < other.m_typeID; }

    /// Enters an access into the layout and answers 0. Bit numbers below 1 are refused.
    int setAccess(std::int32_t accessID, int bit);

    /// Sets or clears the bit of one access; an unknown one changes nothing. The id 0 or the class's own id stands for
    /// all its accesses, and revoking those leaves only the class's segments, zeroed.
    void grantAccess(AccessSegments& words, std::int32_t accessID, int mode) const;
    /// 1 when the bit is set, 0 when not, or `kNotInLayout`. The class's own id asks for all its accesses.
    int checkAccess(const AccessSegments& words, std::int32_t accessID) const;
    AccessList getAccessList(const AccessSegments& words) const;
    /// False for a bit number below 1.
    static bool checkByAccessBit(const AccessSegments& words, int bit);

private:
    /// Bit numbers by segment and access id.
    using Layout = std::map<std::int32_t, std::map<std::int32_t, int>>;

    short m_classType;
    std::wstring m_className;
    std::int32_t m_typeID;
    std::int32_t m_seriesID;
    Layout m_layout;
};

/// One access of a class, which it keeps alive. The access "*" has the class's id and the bit 0.
class AccessType {
public:
    AccessType(std::shared_ptr<const SOType> type, std::wstring accessName, std::int32_t accessID, short bit)
        : m_soType(std::move(type)), m_accessName(std::move(accessName)), m_accessID(accessID), m_accessBit(bit)
    {
    }

    const SOType& getSOType() const { return *m_soType; }
    const std::wstring& getAccessName() const { return m_accessName; }
    std::int32_t getAccessID() const { return m_accessID; }
    short getAccessBit() const { return m_accessBit; }

    bool operator==(const AccessType& other) const
    {
        return m_accessID == other.m_accessID && m_accessName == other.m_accessName;
    }
    bool operator<(const AccessType& other) const { return m_accessID < other.m_accessID; }

private:
    std::shared_ptr<const SOType> m_soType;
    std::wstring m_accessName;
    std::int32_t m_accessID;
    short m_accessBit;
};

} // namespace Nerbsm
