#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace Nerb {

/// A network element or a subnet.
struct InventoryNode {
    enum class Kind { NE, Subnet };

    Kind kind = Kind::NE;
    std::string dn;
    std::string parentDN = "/";
    std::string label;
    std::string secuClass;       ///< of an NE: the class of its security object
    bool registered = true;      ///< of an NE: whether it has a security object
    std::int32_t subnetType = 0; ///< of a subnet
};

/// The inventory as its file describes it: the outcome of a list of entries.
class InventoryContent {
public:
    struct Removed {
        std::string dn;
    };
    struct UnmanagedType {
        std::int32_t subnetType = 0;
    };
    using Entry = std::variant<InventoryNode, Removed, UnmanagedType>;

    static constexpr char kRootDN[] = "/";

    /// Throws std::runtime_error, naming the file and what is wrong with it, unless the whole file is sound. A last
    /// line that a crash cut short is ignored.
    static InventoryContent load(const std::filesystem::path& file);

    /// Appends the entries to the file, durably, and then applies them. Throws, with nothing changed, on failure.
    void record(const std::vector<Entry>& entries);

    /// Null for an unknown DN.
    const InventoryNode* find(const std::string& dn) const;
    /// By DN, with the root.
    const std::map<std::string, InventoryNode>& nodes() const { return m_nodes; }
    const std::set<std::int32_t>& unmanagedTypes() const { return m_unmanagedTypes; }

    /// The nodes above `node`, nearest first. They end with the root unless the chain is broken or circular.
    std::vector<const InventoryNode*> ancestorsOf(const InventoryNode& node) const;

private:
    explicit InventoryContent(std::filesystem::path file);

    /// Answers whether the text had its heading.
    bool read(std::string_view text);
    /// Throws unless every node lies below the root.
    void checkTree() const;
    void apply(const Entry& entry);

    std::filesystem::path m_file;
    std::size_t m_soundBytes = 0;
    bool m_endsWithLineFeed = true;
    std::map<std::string, InventoryNode> m_nodes;
    std::set<std::int32_t> m_unmanagedTypes;
};

} // namespace Nerb
