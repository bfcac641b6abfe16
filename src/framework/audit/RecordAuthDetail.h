#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "idl/Security.h"

namespace Nerbsm {

/// The detailed audit of a change of rights: a text that lists every object, set and access, and the folder of CSV
/// files that takes the texts which are too long for an audit record.
class RecordAuthDetail {
public:
    using Row = std::vector<std::string>;

    /// The items entered or described so far.
    std::size_t count() const { return m_count; }

    // The sets of the change. Each call counts one item.

    void addDeviceSet(const std::wstring& name) { enter(m_deviceSets, name); }
    void addOperationSet(const std::wstring& name) { enter(m_operationSets, name); }
    void addSubnetDeviceSet(const std::wstring& name) { enter(m_subnetDeviceSets, name); }
    void addDeviceSetOperation(const std::wstring& deviceSet, const std::wstring& operationSet)
    {
        enter(m_deviceSetOperations[deviceSet], operationSet);
    }
    void addSubnetDeviceSetOperation(const std::wstring& deviceSet, const std::wstring& operationSet)
    {
        enter(m_subnetDeviceSetOperations[deviceSet], operationSet);
    }

    // The texts. They read the caches and may ask the element manager.

    /// The first line. For a private group it names the owner, who then replaces `name`.
    static std::wstring buildGroupUserDetail(std::wstring& name);
    /// The sets, and the records, each access of which counts one item. Unknown objects and accesses are left out.
    std::wstring buildGroupAccessDetail(const AccessRecordSeq& records);
    /// Counts one item for each known access; empty when there are no ids.
    std::wstring buildPolicyDetail(const std::set<std::int32_t>& accessIDs);

    // The folder.

    /// With its closing separator.
    static std::wstring getDetailFolder();
    /// The name of a CSV document that does not exist yet. Whatever `base` holds, it lies in the folder.
    static std::string makeFileName(std::string base);
    /// Writes a document of one row, and gives the names of its files; nothing when that fails.
    static std::optional<std::vector<std::string>> createFile(const std::string& name, Row titles, Row row);
    /// The space check: once the folder is over its capacity, deletes the oldest files until a fifth of it is free.
    static void start();

private:
    using Names = std::vector<std::wstring>;
    using NamesByName = std::map<std::wstring, Names>;

    void enter(Names& names, const std::wstring& name)
    {
        names.push_back(name);
        ++m_count;
    }
    std::wstring describeSets() const;

    std::size_t m_count = 0;
    Names m_deviceSets;
    Names m_operationSets;
    Names m_subnetDeviceSets;
    NamesByName m_deviceSetOperations;
    NamesByName m_subnetDeviceSetOperations;
};

} // namespace Nerbsm
