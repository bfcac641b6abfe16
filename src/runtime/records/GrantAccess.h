#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "runtime/records/DomainSO.h"

namespace Nerbsm {

/// User-group ids in the order of their arrival, which counts for equality.
class GroupIDList {
public:
    GroupIDList() = default;
    explicit GroupIDList(std::vector<std::int32_t> groups) : m_groups(std::move(groups)) {}

    const std::vector<std::int32_t>& getGroups() const { return m_groups; }
    void setGroups(std::vector<std::int32_t> groups) { m_groups = std::move(groups); }
    /// Appends each id that the list does not hold yet.
    void addGroups(const std::vector<std::int32_t>& groups);

    bool operator==(const GroupIDList&) const = default;

private:
    std::vector<std::int32_t> m_groups;
};

/// One access on one object: a request with its answer, or a stored grant with the groups that hold it.
class Access {
public:
    using AccessGrantType = SMGlobalInfo::AccessGrantType;

    Access() = default;
    Access(SecurityObjType type, std::string objectID, std::wstring accessName,
           AccessGrantType grantType = SMGlobalInfo::OBJ_OP, bool grantFlag = false, GroupIDList groups = {});

    const SecurityObjType& getSOType() const { return m_soType; }
    const std::string& getObjectID() const { return m_objectID; }
    const std::wstring& getaccessName() const { return m_accessName; }
    AccessGrantType getgrantType() const { return m_grantType; }
    bool getgrantFlag() const { return m_grantFlag; }
    const GroupIDList& getGroupIDList() const { return m_groups; }

    void setSOType(SecurityObjType type) { m_soType = std::move(type); }
    void setObjectID(std::string objectID) { m_objectID = std::move(objectID); }
    void setaccessName(std::wstring accessName) { m_accessName = std::move(accessName); }
    void setgrantFlag(bool granted) { m_grantFlag = granted; }
    void addGroup(std::int32_t groupID) { m_groups.addGroups({groupID}); }

    bool operator==(const Access&) const = default;

private:
    SecurityObjType m_soType;
    std::string m_objectID;
    std::wstring m_accessName;
    AccessGrantType m_grantType = SMGlobalInfo::OBJ_OP;
    bool m_grantFlag = false;
    GroupIDList m_groups;
};

/// An access with its position in the caller's list of requests, by which it sorts.
class GrantAccess {
public:
    GrantAccess() = default;
    explicit GrantAccess(Access access, std::int16_t result = 0, std::int16_t requestID = 0)
        : m_access(std::move(access)), m_result(result), m_requestID(requestID)
    {
    }

    const Access& getAccess() const { return m_access; }
    std::int16_t getResult() const { return m_result; }

    void setAccess(Access access) { m_access = std::move(access); }
    void setRequestID(std::int16_t requestID) { m_requestID = requestID; }
    void setAccessSOType(SecurityObjType type) { m_access.setSOType(std::move(type)); }
    void setAccessObjectID(std::string objectID) { m_access.setObjectID(std::move(objectID)); }
    void setAccessName(std::wstring accessName) { m_access.setaccessName(std::move(accessName)); }
    void setAccessGrantFlag(bool granted) { m_access.setgrantFlag(granted); }
    void addAccessGroup(std::int32_t groupID) { m_access.addGroup(groupID); }

    bool operator==(const GrantAccess&) const = default;
    bool operator<(const GrantAccess& other) const { return m_requestID < other.m_requestID; }

    /// From and to the IDL. An unknown value means one access on one object.
    static SMGlobalInfo::AccessGrantType getIGrantType(GrantType type);
    static GrantType getCGrantType(SMGlobalInfo::AccessGrantType type);

private:
    Access m_access;
    std::int16_t m_result = 0;
    std::int16_t m_requestID = 0;
};

} // namespace Nerbsm
