#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "idl/Security.h"

namespace Nerbsm {

/// The object ids of one long answer that the client has not fetched yet.
class StringIterator {
public:
    explicit StringIterator(std::vector<std::string> ids);

    /// Moves the first `count` ids, or all that remain, into `out`. A null `out` only renews the time stamp.
    void next(std::uint32_t count, SOIDSeq* out);
    bool empty() const { return m_ids.empty(); }

    /// When it was made or last asked for a page.
    std::int64_t getTimeStamp() const { return m_timeStamp; }
    void resetTimeStamp();

private:
    std::deque<std::string> m_ids;
    std::int64_t m_timeStamp = 0;
};

/// Keeps the answers that clients fetch page by page. Its lock is a leaf.
class SMIteratorMgr {
public:
    static SMIteratorMgr* instance();
    static void destroy();

    /// The id is valid until the last page is fetched, the iterator is aborted or it lies unused for a day.
    std::uint64_t addStringIter(StringIterator iterator);
    /// An unknown id leaves `out` as it is.
    void getStringIterNext(std::uint64_t id, std::uint32_t count, SOIDSeq* out);
    /// An unknown id is ignored.
    void abortStringIter(std::uint64_t id);
    void clearTimeoutIters();

private:
    std::mutex m_mutex;
    std::uint64_t m_lastID = 0;
    std::map<std::uint64_t, StringIterator> m_iterators;
};

} // namespace Nerbsm
