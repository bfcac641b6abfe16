#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Nerbsm {

/// A hash map by text for the large tables that every decision reads. Its entries lie in one array, so a look-up
/// waits for memory once, where `StringMap` follows three pointers. In return, adding or erasing a key moves others:
/// no iterator or reference outlives that. An entry's key must not be changed.
template <class Value>
class FlatStringMap {
public:
    using key_type = std::string;
    using Entry = std::pair<std::string, Value>;

    template <class Map>
    struct Iterator {
        auto& operator*() const { return map->m_entries[slot]; }
        auto* operator->() const { return &**this; }
        void operator++() { slot = map->firstUsedFrom(slot + 1); }
        bool operator==(const Iterator&) const = default;

        Map* map;
        std::size_t slot;
    };
    using iterator = Iterator<FlatStringMap>;
    using const_iterator = Iterator<const FlatStringMap>;

    FlatStringMap() = default;
    FlatStringMap(FlatStringMap&& other) noexcept { swap(other); }
    FlatStringMap& operator=(FlatStringMap&& other) noexcept
    {
        FlatStringMap(std::move(other)).swap(*this);
        return *this;
    }

    void swap(FlatStringMap& other) noexcept
    {
        m_tags.swap(other.m_tags);
        m_entries.swap(other.m_entries);
        std::swap(m_size, other.m_size);
    }

    std::size_t size() const { return m_size; }
    const_iterator begin() const { return {this, firstUsedFrom(0)}; }
    const_iterator end() const { return {this, m_tags.size()}; }
    iterator end() { return {this, m_tags.size()}; }

    const_iterator find(std::string_view key) const { return {this, slotOf(key)}; }
    iterator find(std::string_view key) { return {this, slotOf(key)}; }
    bool contains(std::string_view key) const { return find(key) != end(); }

    /// Keeps the value of a key that is there already.
    iterator emplace(std::string_view key, Value value = {})
    {
        if (const iterator found = find(key); found != end()) {
            return found;
        }
        Entry entry(key, std::move(value));
        reserve(m_size + 1);
        return {this, place(std::move(entry))};
    }

    Value& operator[](std::string_view key) { return emplace(key)->second; }
    void insert_or_assign(std::string_view key, Value value) { (*this)[key] = std::move(value); }

    void erase(std::string_view key)
    {
        if (const iterator found = find(key); found != end()) {
            erase(found);
        }
    }

    void erase(iterator erased)
    {
        // A search ends at a free slot, so each later entry that would be cut off from its home moves into the gap.
        std::size_t gap = erased.slot;
        for (std::size_t slot = wrap(gap + 1); m_tags[slot] != kFree; slot = wrap(slot + 1)) {
            if (wrap(slot - hashOf(m_entries[slot].first)) >= wrap(slot - gap)) {
                m_entries[gap] = std::move(m_entries[slot]);
                m_tags[gap] = m_tags[slot];
                gap = slot;
            }
        }
        m_entries[gap] = {};
        m_tags[gap] = kFree;
        --m_size;
    }

    /// Makes room for `count` keys, at no more than four in five slots.
    void reserve(std::size_t count)
    {
        std::size_t slots = std::max<std::size_t>(m_tags.size(), 8);
        while (slots * 4 < count * 5) {
            slots *= 2;
        }
        if (slots == m_tags.size()) {
            return;
        }
        FlatStringMap larger;
        larger.m_tags.resize(slots, kFree);
        larger.m_entries.resize(slots);
        for (std::size_t slot = firstUsedFrom(0); slot < m_tags.size(); slot = firstUsedFrom(slot + 1)) {
            larger.place(std::move(m_entries[slot]));
        }
        swap(larger);
    }

private:
    /// Seven bits of an entry's hash under a set bit. They spare a search nearly all entries but the one it is after.
    using Tag = std::uint8_t;
    static constexpr Tag kFree = 0;

    static std::size_t hashOf(std::string_view key) { return std::hash<std::string_view>{}(key); }
    static Tag tagOf(std::size_t hash) { return static_cast<Tag>(hash >> (sizeof hash * 8 - 7) | 0x80); }
    std::size_t wrap(std::size_t position) const { return position & (m_tags.size() - 1); }

    /// The number of slots when the key is missing.
    std::size_t slotOf(std::string_view key) const
    {
        if (m_size > 0) {
            const std::size_t hash = hashOf(key);
            for (std::size_t slot = wrap(hash); m_tags[slot] != kFree; slot = wrap(slot + 1)) {
                if (m_tags[slot] == tagOf(hash) && m_entries[slot].first == key) {
                    return slot;
                }
            }
        }
        return m_tags.size();
    }

    std::size_t place(Entry&& entry)
    {
        const std::size_t hash = hashOf(entry.first);
        std::size_t slot = wrap(hash);
        while (m_tags[slot] != kFree) {
            slot = wrap(slot + 1);
        }
        m_tags[slot] = tagOf(hash);
        m_entries[slot] = std::move(entry);
        ++m_size;
        return slot;
    }

    std::size_t firstUsedFrom(std::size_t slot) const
    {
        while (slot < m_tags.size() && m_tags[slot] == kFree) {
            ++slot;
        }
        return slot;
    }

    std::vector<Tag> m_tags; ///< none, or a power of two
    std::vector<Entry> m_entries;
    std::size_t m_size = 0;
};

} // namespace Nerbsm
