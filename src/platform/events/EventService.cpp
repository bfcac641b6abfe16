#include "platform/events/EventService.h"

#include <algorithm>

#include "platform/log/JsonLine.h"
#include "platform/log/Trace.h"
#include "platform/os/Clock.h"
#include "platform/os/Utf8.h"

namespace Nerbem {

namespace {

using Nerb::Json;
using Nerb::narrow;

constexpr std::size_t kQueueLimit = 100000;
constexpr std::uintmax_t kFileBytes = 50 << 20;

EventService* running = nullptr;

std::string typeNameOf(const CORBA::Any& value)
{
    const CORBA::TypeCode_var type = value.type();
    switch (type->kind()) {
    case CORBA::tk_null: return "";
    case CORBA::tk_struct:
    case CORBA::tk_enum:
    case CORBA::tk_alias: return type->name();
    default: return "value";
    }
}

Json toJson(const SecurityNotice& notice)
{
    return {{"seriesNO", notice.seriesNO}, {"mainType", notice.mainType},
            {"subType", notice.subType},   {"domain", narrow(notice.domain)},
            {"role", narrow(notice.role)}, {"description", narrow(notice.description)},
            {"session", notice.sessionID}, {"payload", typeNameOf(notice.additional)}};
}

/// Nothing that goes wrong with one event may end the delivery thread.
void shielded(const EventBase& event, const char* step, const auto& work)
{
    try {
        work();
    } catch (...) {
        SM_TRACE(Failure, "EventService::%s>>failed for an event of type %s", step, event.getEventType());
    }
}

} // namespace

bool EventService::Subscription::covers(const EventBase& event) const
{
    return (source == "*" || source == event.getSourceClass()) &&
           (eventTypes.empty() || eventTypes.contains(event.getEventType()));
}

EventService* EventService::instance()
{
    return running;
}

EventService::EventService(const std::filesystem::path& root)
    : m_eventFile(root / "var/log/events.jsonl", kFileBytes),
      m_alarmFile(root / "var/log/alarms.jsonl", kFileBytes),
      m_thread([this] { run(); })
{
    running = this;
}

EventService::~EventService()
{
    {
        const std::lock_guard guard(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
    running = nullptr;
}

bool EventService::publish(EventBase event)
{
    const std::lock_guard guard(m_mutex);
    if (m_queue.size() >= kQueueLimit) {
        SM_TRACE(Failure, "EventService::publish>>the queue is full, an event of type %s is lost",
                 event.getEventType());
        return false;
    }
    m_queue.push_back(std::move(event));
    ++m_published;
    m_changed.notify_all();
    return true;
}

void EventService::subscribe(EventConsumerProxy& consumer, std::string source, std::set<std::string> eventTypes)
{
    const std::lock_guard guard(m_mutex);
    forget(consumer);
    m_subscriptions.push_back({&consumer, std::move(source), std::move(eventTypes)});
}

void EventService::unsubscribe(EventConsumerProxy& consumer)
{
    std::unique_lock lock(m_mutex);
    forget(consumer);
    if (std::this_thread::get_id() != m_thread.get_id()) {
        m_changed.wait(lock, [&] { return m_running != &consumer; });
    }
}

void EventService::forget(const EventConsumerProxy& consumer)
{
    std::erase_if(m_subscriptions, [&](const Subscription& each) { return each.consumer == &consumer; });
}

void EventService::waitUntilDelivered()
{
    std::unique_lock lock(m_mutex);
    const std::uint64_t published = m_published;
    m_changed.wait(lock, [&] { return m_delivered >= published; });
    m_changed.wait_for(lock, kFollowUpWait, [this] { return m_delivered >= m_published; });
}

void EventService::run()
{
    std::unique_lock lock(m_mutex);
    while (true) {
        m_changed.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        if (m_queue.empty()) {
            return;
        }
        const EventBase& event = m_queue.front();
        lock.unlock();
        shielded(event, "record", [&] { record(event); });
        deliver(event);
        lock.lock();
        m_queue.pop_front();
        ++m_delivered;
        m_changed.notify_all();
    }
}

void EventService::record(const EventBase& event)
{
    Json line{{"time", Nerb::Clock::now()}, {"type", event.getEventType()}, {"source", event.getSourceClass()}};
    if (const std::optional<SecurityNotice>& notice = event.getNotice()) {
        line.update(toJson(*notice));
    }
    for (const NerbProperty& property : event.getAlarm()) {
        std::visit([&](const auto& value) { line[property.name] = value; }, property.value);
    }
    (event.getAlarm().empty() ? m_eventFile : m_alarmFile).append(Nerb::jsonLine(line));
}

void EventService::deliver(const EventBase& event)
{
    std::unique_lock lock(m_mutex);
    // Subscriptions may come and go while a subscriber runs, so the next one is looked for afresh each time.
    std::set<const EventConsumerProxy*> served;
    const auto isDue = [&](const Subscription& each) { return !served.contains(each.consumer) && each.covers(event); };
    for (auto due = std::ranges::find_if(m_subscriptions, isDue); due != m_subscriptions.end();
         due = std::ranges::find_if(m_subscriptions, isDue)) {
        EventConsumerProxy* consumer = due->consumer;
        served.insert(consumer);
        m_running = consumer;
        lock.unlock();
        shielded(event, "deliver", [&] { consumer->pushEvent(event); });
        lock.lock();
        m_running = nullptr;
        m_changed.notify_all();
    }
}

} // namespace Nerbem
