/*
 * Keeps an XML configuration file in memory as a tree of named groups and parameters, answers
 * look-ups by path and writes the tree back on `flush`. Loading decodes the file to UTF-8, refuses
 * whatever is not one plain root element, and only then replaces the empty tree. Look-ups go
 * through an index that `Tree` builds for each group at its first use, so whoever adds a node to
 * an indexed group must add it there too. Changes stay in memory until `flush`, which restores the
 * file's own encoding.
 */
#include "platform/config/ConfigAdapter.h"

#include <fmt/format.h>
#include <strings.h>

#include <algorithm>
#include <iterator>
#include <pugixml.hpp>
#include <ranges>
#include <unordered_map>

#include "platform/os/Charset.h"
#include "platform/os/Files.h"
#include "platform/os/Utf8.h"

namespace {

using pugi::xml_node;

constexpr std::string_view kParamTag = "param";
const std::string kUtf8 = "UTF-8";

std::string nameOf(xml_node node)
{
    return node.attribute("name").value();
}

bool isParam(xml_node node)
{
    return node.type() == pugi::node_element && node.name() == kParamTag;
}

// Every element that is not a `param` counts as a group, whatever its tag; only its name attribute
// identifies it.
bool isGroup(xml_node node)
{
    return node.type() == pugi::node_element && node.name() != kParamTag;
}

// pugixml takes names and values as C strings here, so a NUL would silently cut off the rest.
bool isWritable(std::string_view text)
{
    return text.find('\0') == std::string::npos;
}

ConfigAdapter::Params paramsOf(xml_node group)
{
    ConfigAdapter::Params params;
    for (const xml_node child : group.children()) {
        if (isParam(child)) {
            params.emplace_back(nameOf(child), child.attribute("value").value());
        }
    }
    return params;
}

/// The encoding that the XML declaration names; UTF-8 when there is none.
std::string declaredEncoding(std::string_view bytes)
{
    // Only the declaration is parsed, as the rest may not be UTF-8. A fragment is allowed because
    // the declaration alone has no root element. Without a declaration `head` stays empty, and the
    // attribute falls back to the default.
    pugi::xml_document head;
    if (const std::size_t end = bytes.find("?>"); bytes.starts_with("<?xml") && end != bytes.npos) {
        head.load_buffer(bytes.data(), end + 2, pugi::parse_declaration | pugi::parse_fragment, pugi::encoding_utf8);
    }
    const char* encoding = head.first_child().attribute("encoding").as_string(kUtf8.c_str());
    // One spelling for UTF-8, since the other functions compare the name exactly: "utf-8" must not
    // lead to a conversion.
    return ::strcasecmp(encoding, kUtf8.c_str()) == 0 ? kUtf8 : encoding;
}

/// The document in another encoding, with a character reference for each character that this lacks.
std::optional<std::string> encode(std::string document, const std::string& encoding)
{
    if (encoding == kUtf8) {
        return document;
    }
    std::string representable;
    // Each distinct character is tried once and its spelling remembered, which saves a conversion
    // for every repetition.
    std::unordered_map<wchar_t, std::string> spellings;
    for (const wchar_t character : Nerb::widen(document)) {
        auto [spelling, isNew] = spellings.try_emplace(character);
        if (isNew) {
            const std::string plain = Nerb::narrow({&character, 1});
            const bool fits = Nerb::convertCharset(plain, kUtf8, encoding).has_value();
            // In ISO-8859-1 a euro sign does not fit and becomes "&#8364;", while "é" stays as it
            // is. The references are plain ASCII, so they survive the conversion at the end.
            spelling->second = fits ? plain : fmt::format("&#{};", static_cast<int>(character));
        }
        representable += spelling->second;
    }
    return Nerb::convertCharset(representable, kUtf8, encoding);
}

struct TextWriter : pugi::xml_writer {
    void write(const void* data, std::size_t size) override { text.append(static_cast<const char*>(data), size); }

    std::string text;
};

/// Why the document is more than one root element with comments and the declaration; empty when it is not.
std::string unplainnessOf(const pugi::xml_document& document)
{
    // The parser runs in fragment mode and so accepts a document with no root or with several;
    // they have to be counted here.
    int roots = 0;
    for (const xml_node node : document.children()) {
        if (node.type() == pugi::node_element) {
            ++roots;
        } else if (node.type() == pugi::node_doctype) {
            return "it has a document type";
        } else if (node.type() != pugi::node_comment && node.type() != pugi::node_declaration) {
            return "it holds text outside its root element";
        }
    }
    if (roots == 0) {
        return "it has no root element";
    }
    return roots == 1 ? "" : fmt::format("it has {} root elements, and must have one", roots);
}

/// The line, counted from 1, on which `offset` lies.
std::size_t lineAt(std::string_view text, std::ptrdiff_t offset)
{
    const std::size_t end = std::min(static_cast<std::size_t>(std::max<std::ptrdiff_t>(offset, 0)), text.size());
    return 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(end), '\n');
}

/// Where the fault that `parsed` describes lies. The parser stops at the first character that cannot continue a tag;
/// when blanks lead there, the tag was left unfinished where they begin, such as at the end of the line before.
std::ptrdiff_t faultOffset(std::string_view text, const pugi::xml_parse_result& parsed)
{
    std::ptrdiff_t offset = std::min<std::ptrdiff_t>(parsed.offset, static_cast<std::ptrdiff_t>(text.size()));
    if (parsed.status == pugi::status_bad_start_element || parsed.status == pugi::status_bad_attribute) {
        while (offset > 0 && std::isspace(static_cast<unsigned char>(text[offset - 1])) != 0) {
            --offset;
        }
    }
    return offset;
}

} // namespace

// The document with its indexes. The indexes hold node handles, which stay valid because nodes are
// added and their attributes changed, but no node is removed while the tree lives.
struct ConfigAdapter::Tree {
    /// The children of one group by name; of two with the same name, the first.
    struct Index {
        // Separate maps, so a group and a parameter of the same parent may share a name.
        std::unordered_map<std::string, xml_node> groups;
        std::unordered_map<std::string, xml_node> params;
    };

    Index& indexOf(xml_node group)
    {
        auto [index, isNew] = indexes.try_emplace(group.internal_object());
        // For a group that is already indexed the loop starts with a null node and does nothing.
        // `emplace` keeps an existing entry, which is why the first of two equal names wins.
        for (xml_node child = isNew ? group.first_child() : xml_node(); child; child = child.next_sibling()) {
            if (child.type() == pugi::node_element) {
                (isParam(child) ? index->second.params : index->second.groups).emplace(nameOf(child), child);
            }
        }
        return index->second;
    }

    xml_node child(xml_node parent, std::unordered_map<std::string, xml_node> Index::*kind, const std::string& name)
    {
        // A null parent gets an empty index and so yields a null node. Callers can therefore pass
        // on the result of `group` without checking it.
        const auto& children = indexOf(parent).*kind;
        const auto found = children.find(name);
        return found == children.end() ? xml_node() : found->second;
    }

    xml_node group(std::string_view path, bool create = false)
    {
        // The first piece of a path names the root element itself. Once a piece is not found,
        // `node` is null and the remaining pieces are skipped.
        xml_node node = document;
        for (const auto piece : std::views::split(path, '/')) {
            const std::string name(piece.begin(), piece.end());
            // Empty pieces are skipped, so "/a//b/" leads to the same group as "a/b".
            if (!name.empty() && node) {
                const xml_node found = child(node, &Index::groups, name);
                // Nothing is created directly under the document, because a second root element
                // would make the file unreadable for `parse`.
                node = !found && create && node != document ? addGroup(node, "group", name) : found;
            }
        }
        // A path without any names stays at the document, which is not a group.
        return node == document ? xml_node() : node;
    }

    xml_node param(std::string_view path, const std::string& key) { return child(group(path), &Index::params, key); }

    xml_node addGroup(xml_node parent, const std::string& tag, const std::string& name)
    {
        xml_node node = parent.append_child(tag.c_str());
        node.append_attribute("name") = name.c_str();
        // If the parent had no index yet, the scan has already found the new node and this
        // `emplace` changes nothing; otherwise it adds the missing entry.
        indexOf(parent).groups.emplace(name, node);
        return node;
    }

    // Leaves the index alone. The caller must add the parameter to it when the group is already
    // indexed.
    static xml_node addParam(xml_node group, const std::string& key, const std::string& value)
    {
        xml_node node = group.append_child(kParamTag.data());
        node.append_attribute("name") = key.c_str();
        node.append_attribute("value") = value.c_str();
        return node;
    }

    std::filesystem::path file;
    std::string encoding;
    std::size_t size = 0; ///< of the file when it was read
    pugi::xml_document document;
    // By the address of pugixml's node, which is the same for every handle to it.
    std::unordered_map<const void*, Index> indexes;
};

ConfigAdapter::ConfigAdapter() : m_tree(std::make_unique<Tree>()) {}

ConfigAdapter::~ConfigAdapter() = default;

int ConfigAdapter::init(const std::filesystem::path& file)
{
    m_tree = std::make_unique<Tree>();
    const auto bytes = Nerb::readFile(file);
    return bytes ? parse(file, *bytes) : refuse(kNoFile, Nerb::whyUnreadable(file));
}

int ConfigAdapter::parse(const std::filesystem::path& file, std::string_view bytes)
{
    // The document type and stray text are parsed only so that they can be refused.
    constexpr unsigned kOptions = pugi::parse_default | pugi::parse_comments | pugi::parse_declaration |
                                  pugi::parse_doctype | pugi::parse_fragment;
    // The old content goes first, so after a refusal the adapter is empty: look-ups find no group,
    // and `flush` has no file name with which to overwrite the faulty file.
    m_tree = std::make_unique<Tree>();
    auto tree = std::make_unique<Tree>();
    tree->file = file;
    tree->encoding = declaredEncoding(bytes);
    tree->size = bytes.size();
    // Declared out here because `bytes` is only a view and may point into it until the document is
    // loaded.
    std::optional<std::string> converted;
    if (tree->encoding != kUtf8) {
        converted = Nerb::convertCharset(bytes, tree->encoding, kUtf8);
        if (!converted) {
            return refuse(kMalformed, "it is not written in its declared encoding " + tree->encoding);
        }
        bytes = *converted;
    }
    // Checked after the conversion, so that the line number is counted in the text that is parsed.
    if (const std::size_t nul = bytes.find('\0'); nul != bytes.npos) {
        return refuse(kMalformed, fmt::format("line {}: a NUL character", lineAt(bytes, nul)));
    }
    // The encoding is given explicitly: the text is UTF-8 by now, although its declaration may
    // still name the file's own encoding.
    const pugi::xml_parse_result parsed =
        tree->document.load_buffer(bytes.data(), bytes.size(), kOptions, pugi::encoding_utf8);
    if (!parsed) {
        std::string reason = parsed.description();
        reason.front() = static_cast<char>(std::tolower(static_cast<unsigned char>(reason.front())));
        return refuse(kMalformed, fmt::format("line {}: {}", lineAt(bytes, faultOffset(bytes, parsed)), reason));
    }
    if (std::string unplainness = unplainnessOf(tree->document); !unplainness.empty()) {
        return refuse(kMalformed, std::move(unplainness));
    }
    // Only a document that passed every check is installed. The tree moves by pointer, so its
    // nodes keep their addresses.
    m_tree = std::move(tree);
    m_fault.clear();
    return kDone;
}

// Stores the reason and hands the result back, so that a caller can refuse in a single return
// statement.
int ConfigAdapter::refuse(int result, std::string fault)
{
    m_fault = std::move(fault);
    return result;
}

int ConfigAdapter::flush()
{
    if (m_tree->file.empty()) {
        return kNoFile;
    }
    TextWriter writer;
    // Room for twice the size that was read, so that added entries and new indentation seldom make
    // the text grow again.
    writer.text.reserve(2 * m_tree->size);
    m_tree->document.save(writer, "  ", pugi::format_default, pugi::encoding_utf8);
    // The declaration was kept as a node and still names this encoding, so the bytes must match it
    // for the next `parse`.
    const auto bytes = encode(std::move(writer.text), m_tree->encoding);
    return bytes && Nerb::replaceFile(m_tree->file, *bytes) ? kDone : kNotWritten;
}

int ConfigAdapter::getSysParam(std::string_view group, const std::string& key, std::string& value)
{
    const xml_node param = m_tree->param(group, key);
    if (!param) {
        // The miss may be due to the group or to the key; a second look-up tells which. `value` is
        // untouched in both cases.
        return m_tree->group(group) ? kNoKey : kNoGroup;
    }
    value = param.attribute("value").value();
    return kDone;
}

int ConfigAdapter::getAllSysParam(std::string_view group, Params& params)
{
    const xml_node node = m_tree->group(group);
    if (!node) {
        return kNoGroup;
    }
    // Unlike a look-up by key, this lists every parameter in document order, including a second
    // one of the same name.
    params = paramsOf(node);
    return kDone;
}

int ConfigAdapter::getSysParamGroups(std::string_view group, std::vector<std::string>& names)
{
    std::vector<Entry> entries;
    const int result = getSysGroupParamLists(group, entries);
    if (result == kDone) {
        // Cleared only on success, so a missing group leaves the caller's list as it was.
        names.clear();
        std::ranges::transform(entries, std::back_inserter(names), &Entry::name);
    }
    return result;
}

int ConfigAdapter::getSysGroupParamLists(std::string_view group, std::vector<Entry>& entries)
{
    const xml_node node = m_tree->group(group);
    if (!node) {
        return kNoGroup;
    }
    entries.clear();
    // Only direct children; groups inside them are not listed.
    for (const xml_node child : node.children()) {
        if (isGroup(child)) {
            entries.push_back({nameOf(child), paramsOf(child)});
        }
    }
    return kDone;
}

bool ConfigAdapter::isSysParamPresent(std::string_view path)
{
    // "a/b/key" splits into "a/b/" and "key", and `group` ignores the slash at the end. Without a
    // slash, `npos + 1` wraps to 0: the group is empty and nothing is found.
    const std::size_t keyStart = path.rfind('/') + 1;
    return m_tree->param(path.substr(0, keyStart), std::string(path.substr(keyStart)));
}

int ConfigAdapter::setSysParamGroup(std::string_view parent, const std::string& tag, const std::string& name)
{
    // An existing group is left unchanged and its tag is not compared. If the parent is missing,
    // the look-up finds nothing and the call below reports it.
    return m_tree->child(m_tree->group(parent), &Tree::Index::groups, name)
               ? kDone
               : addSysGroupParamList(parent, tag, name, {});
}

int ConfigAdapter::addSysGroupParamList(std::string_view parent, const std::string& tag, const std::string& name,
                                        const Params& params)
{
    const xml_node node = m_tree->group(parent);
    if (!node) {
        return kNoGroup;
    }
    const auto isBad = [](const auto& param) { return !isWritable(param.first) || !isWritable(param.second); };
    // Everything is checked before the tree is touched, so that a refusal leaves no half-filled
    // group. A second group of the same name would be out of reach, as look-ups find the first.
    if (!isWritable(name) || m_tree->child(node, &Tree::Index::groups, name) || std::ranges::any_of(params, isBad)) {
        return kRefused;
    }
    const xml_node group = m_tree->addGroup(node, tag, name);
    for (const auto& [key, value] : params) {
        // The new group has no index yet; its first look-up will scan these parameters.
        Tree::addParam(group, key, value);
    }
    return kDone;
}

int ConfigAdapter::insertSysParam(std::string_view group, const std::string& key, const std::string& value)
{
    // Must come before the last line, because `setSysParam` would create a missing group instead
    // of reporting it.
    if (!m_tree->group(group)) {
        return kNoGroup;
    }
    return m_tree->param(group, key) ? kRefused : setSysParam(group, key, value);
}

int ConfigAdapter::modifySysParam(std::string_view group, const std::string& key, const std::string& value)
{
    // A missing group gives `kNoKey` as well.
    return m_tree->param(group, key) ? setSysParam(group, key, value) : kNoKey;
}

int ConfigAdapter::setSysParam(std::string_view group, const std::string& key, const std::string& value)
{
    // Refused before the next step, which may already add groups to the tree.
    if (!isWritable(key) || !isWritable(value)) {
        return kRefused;
    }
    // Creates missing groups below the root. It is null only if the path is empty or does not
    // begin with the root's name.
    const xml_node node = m_tree->group(group, true);
    if (!node) {
        return kNoGroup;
    }
    if (xml_node param = m_tree->child(node, &Tree::Index::params, key)) {
        // Replacing the attribute also serves a parameter that had no value yet. The node stays
        // the same, so its index entry remains valid.
        param.remove_attribute("value");
        param.append_attribute("value") = value.c_str();
    } else {
        // The look-up above has already indexed this group, so without this entry the new
        // parameter would not be found.
        m_tree->indexOf(node).params.emplace(key, Tree::addParam(node, key, value));
    }
    return kDone;
}
