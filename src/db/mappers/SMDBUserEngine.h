#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Nerbsm {

/// One row of tbl_SMNEUser.
struct S_SMNEUser {
    std::int32_t NEUserID = 0;
    std::wstring name;
    std::wstring parentDomainName;
    std::wstring description;
    std::wstring neClass;
    std::string neOID;
    std::wstring neUserName;
    std::string password; ///< in its stored form
    std::int32_t IndexID = 0;
};

/// The NE users of network elements, by the conventions of `SMDBSOEngine`.
class SMDBUserEngine {
public:
    /// Ordered by id.
    static int queryNEUserByOID(const std::vector<std::string>& oids, std::vector<S_SMNEUser>& neUsers);
    static int deleteNEUserByOID(const std::vector<std::string>& oids);
    /// Unbinds the NE users from every user.
    static int deleteNEUserMapByUserID(const std::vector<std::int32_t>& neUserIDs);
};

} // namespace Nerbsm
