#pragma once

#include <deque>
#include <mutex>

#include "platform/inventory/IfSMEAMAPI.h"
#include "platform/inventory/InventoryContent.h"

namespace Nerb {

/// Is told of each change once the inventory has recorded it, one change at a time, and may query the inventory.
/// Every call answers 0 when it could follow the change.
class InventoryListener {
public:
    virtual ~InventoryListener() = default;

    virtual std::int32_t created(const InventoryNode& node, const std::string& creator) = 0;
    virtual std::int32_t removed(const InventoryNode& node) = 0;
    /// `node` has its new parent.
    virtual std::int32_t moved(const InventoryNode& node) = 0;
    /// The attribute is "label", "secu_class" or "secu_reg".
    virtual std::int32_t modified(const InventoryNode& node, const std::string& attribute,
                                  const std::string& value) = 0;
};

/// A small element manager: a tree of subnets and network elements, kept in var/inventory.txt. Any thread may call.
/// While that file cannot be used, every query reports an error, and each reads it again.
class Inventory : public Nerbsm::IfSMEAMAPI {
public:
    /// The listener must outlive the inventory.
    Inventory(const std::filesystem::path& root, InventoryListener& listener);

    // Changes. Each answers what the listener answered, and stays recorded whatever that is. One that makes no sense
    // throws std::invalid_argument; one that cannot be recorded, another std::exception.

    std::int32_t create(const InventoryNode& node, const std::string& creator);
    /// The nodes below a subnet move up to its parent. An NE must have none.
    std::int32_t remove(const std::string& dn);
    std::int32_t move(const std::string& dn, const std::string& parentDN);
    std::int32_t setLabel(const std::string& dn, const std::string& label);
    std::int32_t setClass(const std::string& dn, const std::string& secuClass);
    std::int32_t setRegistered(const std::string& dn, bool registered);

    // These tell nobody: the service learns of NEs at its next reconciliation, and of the rest at its next start.

    /// Adds many nodes in one write, parents first.
    void import(const std::vector<InventoryNode>& nodes);
    void addUnmanagedType(std::int32_t subnetType);

    std::int32_t QueryNE(const Nerbeam::DNSeq& dns, const Nerbeam::AttrTagSeq& attributes, const std::string& filter,
                         std::int32_t pageSize, Nerbeam::NESeq& page, std::int64_t& handle,
                         std::int32_t& error) override;
    std::int32_t QueryNENext(std::int32_t pageSize, std::int64_t& handle, Nerbeam::NESeq& page,
                             std::int32_t& error) override;
    std::int32_t QuerySubnet(const Nerbeam::DNSeq& dns, const Nerbeam::AttrTagSeq& attributes,
                             const std::string& filter, std::int32_t pageSize, Nerbeam::SubnetSeq& page,
                             std::int64_t& handle, std::int32_t& error) override;
    std::int32_t QuerySubnetNext(std::int32_t pageSize, std::int64_t& handle, Nerbeam::SubnetSeq& page,
                                 std::int32_t& error) override;
    std::int32_t QueryRelationByDN(const Nerbeam::DNSeq& dns, std::int32_t depth, Nerbeam::DNRelationSeq& relations,
                                   std::int32_t& error) override;
    std::int32_t GetSubnetTypeInfo(const Nerbeam::TypeIDSeq& typeIDs, Nerbeam::TypeInfoSeq& types,
                                   std::int32_t& error) override;
    /// Always: this element manager lives in the process, and waiting cannot mend its file. See `fault`.
    bool IsEAMAvailable() override;

    /// Why the file cannot be used, naming it; empty when it can. Reads it, as a query does.
    std::string fault();

private:
    /// The DNs that a query has yet to deliver.
    using Cursor = std::deque<std::string>;

    /// Runs `step` on the content, under the lock.
    auto edit(auto step);
    /// The same for a query, which reports a failure through `error`.
    std::int32_t answer(std::int32_t& error, auto query);
    std::int32_t modify(const std::string& dn, const char* attribute, const std::string& value, auto change);

    // The caller of these holds m_dataMutex.
    /// Tries again at each call, until it succeeds.
    bool loadOnce();
    /// Throws while the file cannot be read.
    InventoryContent& content();
    Cursor select(InventoryNode::Kind kind, const Nerbeam::DNSeq& dns, const std::string& filter);
    Cursor resume(std::int64_t handle);
    /// Answers the handle of what is left, or 0.
    std::int64_t fillPage(Cursor cursor, std::int32_t pageSize, auto& page, auto convert);

    const std::filesystem::path m_file;
    InventoryListener& m_listener;

    std::mutex m_changeMutex; ///< held until the listener has answered
    std::mutex m_dataMutex;   ///< a leaf
    std::optional<InventoryContent> m_content;
    std::string m_fault; ///< of the last read that failed
    std::map<std::int64_t, Cursor> m_cursors;
    std::int64_t m_lastHandle = 0;
};

/// A node as the element manager's interface describes it.
Nerbeam::NE toNE(const InventoryNode& node);
Nerbeam::Subnet toSubnet(const InventoryNode& node);

} // namespace Nerb
