/*
 * Rebuilds a tree of nodes by replaying a file of JSON lines in order, then keeps file and memory
 * in step as entries are added. Loading applies the lines, asks for the heading, and checks the
 * finished tree last. Recording writes new lines to disk before it applies the same entries to
 * memory. Both share the count of sound bytes, which tells where a bad line starts and where to
 * cut the file. There is no lock here, so callers must take turns.
 */
#include "platform/inventory/InventoryContent.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "platform/log/JsonLine.h"
#include "platform/os/Files.h"

namespace Nerb {

namespace {

using Kind = InventoryNode::Kind;

constexpr int kVersion = 1;

Json toJson(const InventoryNode& node)
{
    Json line{{"kind", node.kind == Kind::NE ? "ne" : "subnet"},
              {"dn", node.dn},
              {"parent", node.parentDN},
              {"label", node.label}};
    if (node.kind == Kind::NE) {
        line["class"] = node.secuClass;
        line["registered"] = node.registered;
    } else {
        line["type"] = node.subnetType;
    }
    return line;
}

Json toJson(const InventoryContent::Removed& removed)
{
    return {{"kind", "removed"}, {"dn", removed.dn}};
}

Json toJson(const InventoryContent::UnmanagedType& unmanaged)
{
    return {{"kind", "unmanagedType"}, {"type", unmanaged.subnetType}};
}

InventoryContent::Entry entryOf(const Json& line)
{
    const std::string kind = line.at("kind");
    if (kind == "unmanagedType") {
        return InventoryContent::UnmanagedType{line.at("type")};
    }
    const std::string dn = line.at("dn");
    // The constructor supplies the root. A line that replaced or removed it would take away the
    // end of the parent chains.
    if (dn.empty() || dn == InventoryContent::kRootDN) {
        throw std::runtime_error("an entry names the root, or no DN");
    }
    if (kind == "removed") {
        return InventoryContent::Removed{dn};
    }
    if (kind != "ne" && kind != "subnet") {
        throw std::runtime_error("unknown kind " + kind);
    }
    // The parent is required, while a missing label becomes the DN and a missing "registered"
    // counts as true.
    return InventoryNode{kind == "ne" ? Kind::NE : Kind::Subnet,
                         dn,
                         line.at("parent"),
                         line.value("label", dn),
                         line.value("class", ""),
                         line.value("registered", true),
                         line.value("type", 0)};
}

/// What is wrong with one line, without the JSON library's own marks.
std::string reasonOf(const std::exception& badLine)
{
    if (dynamic_cast<const Json::parse_error*>(&badLine)) {
        return "it is no JSON object";
    }
    const std::string_view text = badLine.what();
    const std::size_t mark = text.find("] ");
    return std::string(mark == text.npos ? text : text.substr(mark + 2));
}

} // namespace

InventoryContent::InventoryContent(std::filesystem::path file) : m_file(std::move(file))
{
    // The root is in memory without a line in the file. Its empty parent DN matches no node read
    // from the file, which ends a walk upwards.
    apply(InventoryNode{.kind = Kind::Subnet, .dn = kRootDN, .parentDN = "", .label = kRootDN});
}

InventoryContent InventoryContent::load(const std::filesystem::path& file)
{
    const std::optional<std::string> text = readFile(file);
    if (!text) {
        throw std::runtime_error(fmt::format("cannot read {}: {}", file.string(), whyUnreadable(file)));
    }
    InventoryContent content(file);
    const auto fault = [&](const std::string& reason) {
        return std::runtime_error(fmt::format("cannot use {}: {}", file.string(), reason));
    };
    bool hasHeading = false;
    try {
        hasHeading = content.read(*text);
    } catch (const std::exception& badLine) {
        const auto end = text->begin() + static_cast<std::ptrdiff_t>(content.m_soundBytes);
        throw fault(fmt::format("line {}: {}", 1 + std::count(text->begin(), end, '\n'), reasonOf(badLine)));
    }
    if (!hasHeading) {
        throw fault(fmt::format("it lacks the heading {}", Json{{"kind", "inventory"}, {"version", kVersion}}.dump()));
    }
    try {
        // Checked after the last line, since a child may stand before its parent in the file.
        content.checkTree();
    } catch (const std::exception& broken) {
        throw fault(broken.what());
    }
    return content;
}

bool InventoryContent::read(std::string_view text)
{
    bool hasHeading = false;
    while (m_soundBytes < text.size()) {
        const std::string_view rest = text.substr(m_soundBytes);
        const std::string_view line = rest.substr(0, rest.find('\n'));
        const bool isEnded = line.size() < rest.size();
        // A last line with neither a line feed nor valid JSON counts as cut short. It stays
        // outside the sound bytes, and the next record() cuts it off. One that is valid JSON is
        // taken, and record() then adds the missing line feed.
        if (!isEnded && !Json::accept(line)) {
            break;
        }
        if (!line.starts_with('#') && line.find_first_not_of(" \t\r") != line.npos) {
            const Json entry = Json::parse(line);
            if (entry.at("kind") == "inventory") {
                hasHeading = entry.at("version") == kVersion;
            } else {
                apply(entryOf(entry));
            }
        }
        m_soundBytes += line.size() + isEnded;
        m_endsWithLineFeed = isEnded;
    }
    return hasHeading;
}

void InventoryContent::checkTree() const
{
    for (const auto& [dn, node] : m_nodes) {
        const auto above = ancestorsOf(node);
        // The root has no ancestors, so its own DN is compared. A broken or circular chain does
        // not end at the root.
        if ((above.empty() ? dn : above.back()->dn) != kRootDN) {
            throw std::runtime_error(dn + " is not below the root");
        }
    }
}

void InventoryContent::apply(const Entry& entry)
{
    if (const auto* node = std::get_if<InventoryNode>(&entry)) {
        // A later entry for the same DN replaces the whole node, so a change must carry every
        // field.
        m_nodes.insert_or_assign(node->dn, *node);
    } else if (const auto* removed = std::get_if<Removed>(&entry)) {
        m_nodes.erase(removed->dn);
    } else {
        m_unmanagedTypes.insert(std::get<UnmanagedType>(entry).subnetType);
    }
}

void InventoryContent::record(const std::vector<Entry>& entries)
{
    std::string lines = m_endsWithLineFeed ? "" : "\n";
    for (const Entry& entry : entries) {
        // dump() throws on text that is not UTF-8, which happens here before the file is touched.
        lines += std::visit([](const auto& each) { return toJson(each); }, entry).dump() + '\n';
    }

    const Descriptor out(::open(m_file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    const auto dropUnsoundEnd = [&] { return ::ftruncate(out.get(), static_cast<off_t>(m_soundBytes)) == 0; };
    // The cut comes first, so that new lines do not join a half-written one. O_APPEND then writes
    // at the new end.
    if (!out || !dropUnsoundEnd() || !out.writeAll(lines) || ::fdatasync(out.get()) != 0) {
        // Kept before the second cut, which can overwrite errno.
        const int reason = errno;
        dropUnsoundEnd();
        throw std::system_error(reason, std::generic_category(), "cannot write " + m_file.string());
    }
    m_soundBytes += lines.size();
    m_endsWithLineFeed = true;
    for (const Entry& entry : entries) {
        apply(entry);
    }
}

const InventoryNode* InventoryContent::find(const std::string& dn) const
{
    const auto node = m_nodes.find(dn);
    return node == m_nodes.end() ? nullptr : &node->second;
}

std::vector<const InventoryNode*> InventoryContent::ancestorsOf(const InventoryNode& node) const
{
    std::vector<const InventoryNode*> ancestors;
    // The size limit ends a walk round a circle: with three nodes in the map, it stops after three
    // steps.
    for (const InventoryNode* above = find(node.parentDN); above && ancestors.size() < m_nodes.size();
         above = find(above->parentDN)) {
        ancestors.push_back(above);
    }
    return ancestors;
}

} // namespace Nerb
