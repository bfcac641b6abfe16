#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

/// An XML parameter file: a tree of named groups that hold named values.
///
///     <config name="SM">
///       <group name="common">
///         <param name="NEUserAlg" value="0"/>
///
/// Any element but `param` is a group. A path is the groups' names, starting with the root's, joined by "/"; a "/" at
/// either end is optional. All text is UTF-8, whatever the file's encoding. One thread uses an object at a time.
class ConfigAdapter {
public:
    enum Result { kDone = 0, kNoFile = 1, kMalformed = 2, kNoGroup = 3, kNoKey = 4, kRefused = 5, kNotWritten = 6 };

    /// In document order; a name may repeat.
    using Params = std::vector<std::pair<std::string, std::string>>;

    struct Entry {
        std::string name;
        Params params;
    };

    ConfigAdapter();
    ~ConfigAdapter();

    /// Reads a file. One with a document type is malformed: no DTD or entity is ever loaded.
    int init(const std::filesystem::path& file);

    /// As `init`, for a file whose bytes have been read already.
    int parse(const std::filesystem::path& file, std::string_view bytes);

    /// Why the last `init` or `parse` failed, such as "line 3: start-end tags mismatch"; empty after a success.
    const std::string& fault() const { return m_fault; }

    /// Writes the tree back, atomically and in the declared encoding.
    int flush();

    // A failed read leaves its output as it is.

    int getSysParam(std::string_view group, const std::string& key, std::string& value);
    int getAllSysParam(std::string_view group, Params& params);
    /// The names of the groups directly below, in document order.
    int getSysParamGroups(std::string_view group, std::vector<std::string>& names);
    /// The groups directly below, with their values. No name is taken for a path, so any name is safe.
    int getSysGroupParamLists(std::string_view group, std::vector<Entry>& entries);
    /// `path` is a group's path followed by a key.
    bool isSysParamPresent(std::string_view path);

    // A text with a NUL character is refused.

    /// Adds an empty group as an element `tag`, unless one of that name is there.
    int setSysParamGroup(std::string_view parent, const std::string& tag, const std::string& name);
    /// Adds a group with its values; a name that is taken is refused.
    int addSysGroupParamList(std::string_view parent, const std::string& tag, const std::string& name,
                             const Params& params);
    /// A key that is there is refused.
    int insertSysParam(std::string_view group, const std::string& key, const std::string& value);
    int modifySysParam(std::string_view group, const std::string& key, const std::string& value);

    /// Sets a value, making its key and the groups on its path where they are missing.
    int setSysParam(std::string_view group, const std::string& key, const std::string& value);

private:
    struct Tree;
    int refuse(int result, std::string fault);

    std::unique_ptr<Tree> m_tree;
    std::string m_fault;
};
