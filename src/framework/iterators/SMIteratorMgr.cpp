/*
 * Hands out long lists of object ids page by page. addStringIter stores a list under a new id,
 * getStringIterNext takes pages off its front and drops it once it is empty, and abortStringIter
 * and clearTimeoutIters remove lists that were not read to the end. One mutex guards the map and
 * the id counter for the whole of each call, so a StringIterator needs no lock of its own.
 */
#include "framework/iterators/SMIteratorMgr.h"

#include <algorithm>
#include <iterator>

#include "framework/OnDemand.h"
#include "platform/log/Trace.h"
#include "platform/os/Clock.h"
#include "runtime/TimerHandler.h"

namespace Nerbsm {

namespace {

constexpr std::uint64_t kHighestID = (std::uint64_t{1} << 60) - 2;

OnDemand<SMIteratorMgr> theRegistry;

} // namespace

StringIterator::StringIterator(std::vector<std::string> ids)
    : m_ids(std::make_move_iterator(ids.begin()), std::make_move_iterator(ids.end()))
{
    resetTimeStamp();
}

void StringIterator::next(std::uint32_t count, SOIDSeq* out)
{
    resetTimeStamp();
    if (!out) {
        return;
    }
    // Sized by what is left: 100 ids asked of a list of 30 give a sequence of 30, and none left
    // gives an empty one.
    out->length(static_cast<CORBA::ULong>(std::min<std::size_t>(count, m_ids.size())));
    for (CORBA::ULong index = 0; index < out->length(); ++index) {
        (*out)[index] = m_ids.front().c_str();
        m_ids.pop_front();
    }
}

void StringIterator::resetTimeStamp()
{
    m_timeStamp = Clock::now();
}

SMIteratorMgr* SMIteratorMgr::instance()
{
    return theRegistry.get();
}

void SMIteratorMgr::destroy()
{
    theRegistry.release();
}

std::uint64_t SMIteratorMgr::addStringIter(StringIterator iterator)
{
    const std::lock_guard guard(m_mutex);
    // Ids run from 1 to kHighestID and then start again: after kHighestID the remainder is 0, so
    // the next id is 1. Zero is never handed out.
    m_lastID = m_lastID % kHighestID + 1;
    m_iterators.insert_or_assign(m_lastID, std::move(iterator));
    return m_lastID;
}

void SMIteratorMgr::getStringIterNext(std::uint64_t id, std::uint32_t count, SOIDSeq* out)
{
    const std::lock_guard guard(m_mutex);
    const auto entry = m_iterators.find(id);
    if (entry == m_iterators.end()) {
        return;
    }
    entry->second.next(count, out);
    // The entry goes together with its last page, so a further request with that id finds nothing.
    if (entry->second.empty()) {
        m_iterators.erase(entry);
    }
}

void SMIteratorMgr::abortStringIter(std::uint64_t id)
{
    const std::lock_guard guard(m_mutex);
    m_iterators.erase(id);
}

void SMIteratorMgr::clearTimeoutIters()
{
    const std::lock_guard guard(m_mutex);
    const std::int64_t now = Clock::now();
    // All ages are measured against one instant, and an age of exactly one day already counts as
    // timed out.
    std::erase_if(m_iterators, [now](const auto& entry) {
        const bool timedOut = now - entry.second.getTimeStamp() >= kSecondsPerDay;
        if (timedOut) {
            SM_TRACE(Progress, "SMIteratorMgr::clearTimeoutIters>>Remove iterator, ierator id:%u", entry.first);
        }
        return timedOut;
    });
}

} // namespace Nerbsm
