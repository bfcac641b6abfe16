#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "db/core/CacheEdit.h"
#include "runtime/FlatStringMap.h"
#include "runtime/SortedIDs.h"

namespace Nerbsm {

/// What each set holds (objects, accesses or sub-sets), searchable from both ends. The owner provides the lock; a
/// reference or span that it hands out lasts until the next change.
template <typename Item>
class SetContents {
public:
    using ItemsBySet = std::map<std::int32_t, std::set<Item>>;

    SetContents() = default;

    explicit SetContents(ItemsBySet items) : m_items(std::move(items))
    {
        for (const auto& [setID, held] : m_items) {
            for (const Item& item : held) {
                m_holders[item].insert(setID);
            }
        }
    }

    /// Only the sets that hold something.
    const ItemsBySet& all() const { return m_items; }

    const std::set<Item>& itemsOf(std::int32_t setID) const
    {
        const auto entry = m_items.find(setID);
        return entry == m_items.end() ? kNothing : entry->second;
    }

    /// The sets that hold the item, ascending.
    template <typename Key>
    std::span<const std::int32_t> holdersOf(const Key& item) const
    {
        const auto entry = m_holders.find(item);
        return entry == m_holders.end() ? std::span<const std::int32_t>() : entry->second.all();
    }

    bool holds(std::int32_t setID, const Item& item) const
    {
        return std::ranges::binary_search(holdersOf(item), setID);
    }

    /// The given items together with the sets that hold one of them. For contents that are sets themselves.
    std::set<std::int32_t> withHolders(const std::set<Item>& items) const
    {
        std::set<std::int32_t> all = items;
        for (const Item& item : items) {
            std::ranges::copy(holdersOf(item), std::inserter(all, all.end()));
        }
        return all;
    }

    /// What the set and its sub-sets hold.
    std::set<Item> itemsWithin(std::int32_t setID, const SetContents<std::int32_t>& nesting) const
    {
        std::set<Item> items = itemsOf(setID);
        for (const std::int32_t subSetID : nesting.itemsOf(setID)) {
            std::ranges::copy(itemsOf(subSetID), std::inserter(items, items.end()));
        }
        return items;
    }

    /// Those of the items that the set holds, or else those that it does not; ascending, each once.
    std::vector<Item> select(std::int32_t setID, const std::vector<Item>& items, bool held) const
    {
        std::vector<Item> selected;
        std::ranges::copy_if(std::set<Item>(items.begin(), items.end()), std::back_inserter(selected),
                             [&](const Item& item) { return holds(setID, item) == held; });
        return selected;
    }

    template <typename Items>
    void add(CacheEdit& edit, std::int32_t setID, const Items& items)
    {
        for (const Item& item : items) {
            if (link(setID, item)) {
                edit.onUndo([this, setID, item] { unlink(setID, item); });
            }
        }
    }

    template <typename Items>
    void remove(CacheEdit& edit, std::int32_t setID, const Items& items)
    {
        for (const Item& item : items) {
            removeOne(edit, setID, item);
        }
    }

    void clear(CacheEdit& edit, std::int32_t setID) { remove(edit, setID, std::set<Item>(itemsOf(setID))); }

    void removeEverywhere(CacheEdit& edit, const Item& item)
    {
        const auto holders = holdersOf(item);
        for (const std::int32_t setID : std::vector(holders.begin(), holders.end())) {
            removeOne(edit, setID, item);
        }
    }

private:
    using HoldersByItem = std::conditional_t<std::is_same_v<Item, std::string>, FlatStringMap<SortedIDs>,
                                             std::unordered_map<Item, SortedIDs>>;

    void removeOne(CacheEdit& edit, std::int32_t setID, const Item& item)
    {
        if (unlink(setID, item)) {
            edit.onUndo([this, setID, item] { link(setID, item); });
        }
    }

    bool link(std::int32_t setID, const Item& item)
    {
        if (!m_items[setID].insert(item).second) {
            return false;
        }
        m_holders[item].insert(setID);
        return true;
    }

    bool unlink(std::int32_t setID, const Item& item)
    {
        const auto items = m_items.find(setID);
        if (items == m_items.end() || items->second.erase(item) == 0) {
            return false;
        }
        if (items->second.empty()) {
            m_items.erase(items);
        }
        const auto holders = m_holders.find(item);
        holders->second.erase(setID);
        if (holders->second.empty()) {
            m_holders.erase(holders);
        }
        return true;
    }

    static inline const std::set<Item> kNothing;

    ItemsBySet m_items;
    HoldersByItem m_holders;
};

} // namespace Nerbsm
