#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

namespace Nerbsm {

/// Ids in ascending order, each once. A short list lies in the object itself, so that a table entry that holds one
/// is read without following a pointer: an object lies in few sets, and every decision reads that list.
class SortedIDs {
public:
    /// Lasts until the ids change or move: a short list moves with them.
    std::span<const std::int32_t> all() const
    {
        if (const InPlace* few = std::get_if<InPlace>(&m_ids)) {
            return {few->ids.data(), few->size};
        }
        return std::get<Spilled>(m_ids);
    }

    bool empty() const { return all().empty(); }

    /// Keeps the order; an id that is there already stays once.
    void insert(std::int32_t id)
    {
        if (InPlace* few = std::get_if<InPlace>(&m_ids)) {
            const std::span ids(few->ids.data(), few->size);
            const auto at = std::ranges::lower_bound(ids, id);
            if (at != ids.end() && *at == id) {
                return;
            }
            if (few->size < kInPlace) {
                std::move_backward(at, ids.end(), ids.end() + 1);
                *at = id;
                ++few->size;
                return;
            }
            Spilled spilled(ids.begin(), ids.end());
            m_ids = std::move(spilled);
        }
        Spilled& ids = std::get<Spilled>(m_ids);
        const auto at = std::ranges::lower_bound(ids, id);
        if (at == ids.end() || *at != id) {
            ids.insert(at, id);
        }
    }

    void erase(std::int32_t id)
    {
        if (InPlace* few = std::get_if<InPlace>(&m_ids)) {
            const std::span ids(few->ids.data(), few->size);
            const auto at = std::ranges::lower_bound(ids, id);
            if (at != ids.end() && *at == id) {
                std::move(at + 1, ids.end(), at);
                --few->size;
            }
        } else {
            std::erase(std::get<Spilled>(m_ids), id);
        }
    }

private:
    static constexpr std::uint8_t kInPlace = 5;

    /// Starts empty, as the variant value-initialises it.
    struct InPlace {
        std::uint8_t size;
        std::array<std::int32_t, kInPlace> ids;
    };
    using Spilled = std::vector<std::int32_t>;

    std::variant<InPlace, Spilled> m_ids;
};

} // namespace Nerbsm
