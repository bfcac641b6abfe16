/*
 * Checks what the platform's services leave behind: audit records, and events both as they are
 * logged and as subscribers receive them. Subscribers are called on another thread than the
 * sender's, so tests that look at deliveries first wait until they are over. One test instead
 * blocks a listener, to see who has to wait for it.
 */
#include <future>

#include "PlatformFixture.h"
#include "platform/events/EventSupplierProxy.h"
#include "runtime/Sequences.h"
#include "support/Recorded.h"

namespace {

using namespace std::literals;
using namespace Nerbsm::Testing;
using Records = OnPlatform;

struct Listener : Nerbem::EventConsumerProxy {
    explicit Listener(std::function<void(const Nerbem::EventBase&)> onEvent) : act(std::move(onEvent)) {}
    void pushEvent(Nerbem::EventBase event) override { act(event); }

    std::function<void(const Nerbem::EventBase&)> act;
};

void publish(const char* source, const char* type)
{
    Nerbem::EventBase event(type);
    event.setSourceClass(source);
    ASSERT_EQ(Nerbem::EventSupplierProxy().doPushEvent(event), 0);
}

TEST_F(Records, OnlyBegunAuditRecordsAreWrittenEachAsOneLineWithoutTheToken)
{
    Nerbsm::SecurityToken token;
    // Semicolons part the fields: the first is the user, the third the terminal, the fifth the
    // session. MARK and SIGN must stay out of the record.
    for (const char octet : "alice;INTERNAL;192.0.2.1;7;42;MARK;SIGN"sv) {
        Nerbsm::append(token, octet);
    }
    // Neither this one, built without a token, nor the cancelled one leaves a record.
    SecurityInfo().setOpName(L"never begun");
    SecurityInfo(token, L"cancelled", L"", L"", L"", Nerbaudit::Minor).cancel();
    SecurityInfo(token, L"Export", L"two\nlines \"网\"", L"source", L"category", Nerbaudit::Major).setResult(0);

    const auto records = auditRecords();
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0]["user"], "alice");
    EXPECT_EQ(records[0]["terminal"], "192.0.2.1");
    EXPECT_EQ(records[0]["session"], 42);
    EXPECT_EQ(records[0]["detail"], "two\nlines \"网\"");
    EXPECT_THAT(records[0].dump(), testing::Not(testing::ContainsRegex("MARK|SIGN")));
}

TEST_F(Records, SubscribersGetWhatTheyAskedForInOrderEvenWhenAnotherThrows)
{
    std::vector<std::string> heard;
    Listener thrower([](auto&) { throw std::runtime_error("broken"); });
    Listener listener([&](auto& event) { heard.push_back(event.getEventType()); });
    Nerbcommon::StringSeq types;
    types.length(2);
    types[0] = "first";
    types[1] = "second";
    // The thrower subscribes first and to everything, so its exception comes up with each event
    // that the listener should hear.
    thrower.subscribe("*", {});
    listener.subscribe("monitor", types);

    publish("monitor", "first");
    publish("other", "first");
    publish("monitor", "third");
    publish("monitor", "second");
    Nerbem::EventService::instance()->waitUntilDelivered();

    EXPECT_THAT(heard, testing::ElementsAre("first", "second"));
    // The log holds all four events, whichever the listener asked for.
    EXPECT_EQ(loggedLines("events.jsonl").size(), 4U);
}

TEST_F(Records, AnEventArrivesWithItsPartitionAndAttributes)
{
    std::vector<Nerbem::EventBase> heard;
    Listener listener([&](auto& event) { heard.push_back(event); });
    listener.subscribe("monitor", {});
    Nerbem::EventBase event("first");
    event.setSourceClass("monitor");
    event.setPartition(3);
    CORBA::Any value;
    value <<= CORBA::Long{5};
    event.addAttribute(value);

    ASSERT_EQ(Nerbem::EventSupplierProxy().doPushEvent(event), 0);
    Nerbem::EventService::instance()->waitUntilDelivered();

    ASSERT_EQ(heard.size(), 1U);
    EXPECT_EQ(heard[0].getPartition(), 3);
    CORBA::Long carried = 0;
    ASSERT_NE(heard[0].getAttribute(0), nullptr);
    EXPECT_TRUE(*heard[0].getAttribute(0) >>= carried);
    EXPECT_EQ(carried, 5);
    EXPECT_EQ(heard[0].getAttribute(1), nullptr);
}

TEST_F(Records, ABusySubscriberHoldsUpItsUnsubscriptionButNoSender)
{
    // A promise can be fulfilled only once, so the listener must hear just one event; the second
    // event has another source.
    std::promise<void> entered;
    std::promise<void> released;
    Listener listener([&](auto&) {
        entered.set_value();
        released.get_future().wait();
    });
    listener.subscribe("slow", {});
    publish("slow", "first");
    entered.get_future().wait();

    publish("other", "second");
    auto unsubscribed = std::async(std::launch::async, [&] { listener.unsubscribe(); });
    EXPECT_EQ(unsubscribed.wait_for(20ms), std::future_status::timeout);
    // Must come before the end of the scope: the future of std::async waits in its destructor for
    // unsubscribe, which waits for the listener.
    released.set_value();
}

TEST_F(Records, APayloadKeepsEveryCharacterAndStaysOutOfTheLog)
{
    EventRecorder recorder;
    CORBA::Any payload;
    // The lock sign needs two UTF-16 units or four bytes of UTF-8, so a narrower conversion on the
    // way would show.
    payload <<= Nerbsm::UserName{7, L"秘密🔒"};
    Nerbem::SecurityManagerEvent event;
    event.setSourceClass("SMEventManager");
    event.setAdditional(payload);
    Nerbem::EventSupplierProxy().doPushEvent(event);

    const auto events = recorder.all();
    ASSERT_EQ(events.size(), 1U);
    EXPECT_STREQ(events[0].payload<Nerbsm::UserName>().name, L"秘密🔒");
    // The log names only the type of the payload.
    EXPECT_EQ(loggedLines("events.jsonl").at(0)["payload"], "UserName");
}

} // namespace
