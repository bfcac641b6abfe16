#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "platform/events/EventConsumerProxy.h"
#include "platform/log/LineFile.h"

namespace Nerbem {

/// Carries events and alarms to their subscribers on a thread of its own, and records them as JSON lines in
/// var/log/events.jsonl and var/log/alarms.jsonl. Payloads are recorded by type only, since some hold tokens.
///
/// The proxies use the one that exists. Create and destroy it while nothing else publishes or subscribes.
class EventService {
public:
    /// Null while there is none.
    static EventService* instance();

    /// Throws std::system_error when a file cannot be opened.
    explicit EventService(const std::filesystem::path& root);
    /// Delivers what is still queued.
    ~EventService();

    /// False when the queue is full.
    bool publish(EventBase event);
    void subscribe(EventConsumerProxy& consumer, std::string source, std::set<std::string> eventTypes);
    void unsubscribe(EventConsumerProxy& consumer);

    /// Returns once every event published before the call has been delivered, and those published since once the
    /// queue is empty, or after `kFollowUpWait`: what a subscriber publishes in turn is waited for, but a steady
    /// stream of others' events does not hold it up for longer.
    void waitUntilDelivered();
    static constexpr std::chrono::milliseconds kFollowUpWait{100};

private:
    struct Subscription {
        bool covers(const EventBase& event) const;

        EventConsumerProxy* consumer = nullptr;
        std::string source;
        std::set<std::string> eventTypes;
    };

    void run();
    void record(const EventBase& event);
    void deliver(const EventBase& event);
    void forget(const EventConsumerProxy& consumer);

    Nerb::LineFile m_eventFile;
    Nerb::LineFile m_alarmFile;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<EventBase> m_queue; ///< The front stays until it has been delivered.
    std::uint64_t m_published = 0;
    std::uint64_t m_delivered = 0;
    std::vector<Subscription> m_subscriptions;
    const EventConsumerProxy* m_running = nullptr;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace Nerbem
