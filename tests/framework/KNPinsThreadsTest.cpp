// Deliveries that cross threads: receivers going away during a send, the
// owner's lock during a delivery, and typed values shared between threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "framework/streams/KNStdTypes.h"
#include "tests/framework/KNPinsFixtures.h"
#include "tests/framework/WaitSupport.h"

using kv::platform::Guid;

using namespace kntest;

namespace {

// One thread sends without pause while another connects sinks, disconnects
// them and frees them. A sink must never be called once its disconnection
// has returned, nor after it is freed (the sanitizer trees catch the latter).
TEST(KNPinThreads, SinksGoingAwayDuringSendsAreNotCalled)
{
    RegisterTestTypes();
    PIN(TTestSource, source, nullptr, nullptr, std::vector<Guid>{TypeA});
    PIN(TTestSink, steady, nullptr, nullptr, std::vector<Guid>{TypeA});
    ASSERT_TRUE(steady.Connect(&source));
    std::atomic<int> lateCalls{0};
    // Stopped and joined however the test ends.
    std::jthread sender([&](std::stop_token stop) {
        while (!stop.stop_requested()) {
            auto op = NewOperation();
            source.Notify(op.get());
        }
    });
    for (int i = 0; i < 300; ++i) {
        auto* sink = kv::platform::Construct<TTestSink>(nullptr, nullptr, std::vector<Guid>{i % 2 ? TypeA : TypeC});
        auto gone = std::make_shared<std::atomic<bool>>(false);
        sink->OnData = [gone, &lateCalls](IKNNotifyOperation*, TKNNotifyState) {
            if (gone->load())
                ++lateCalls;
            return TKNNotifyResult(0);
        };
        ASSERT_TRUE(sink->Connect(&source));  // odd ones through a converter
        std::this_thread::yield();
        if (i % 3 == 0) {
            sink->Disconnect();
            gone->store(true);
        }
        sink->Free();
    }
    sender.request_stop();
    sender.join();
    EXPECT_EQ(lateCalls.load(), 0);
    EXPECT_EQ(source.GetSinkCount(), 1);
    EXPECT_EQ(source.GetConverterCount(), 0);
}

// The sender holds its component's lock; the receiver's handler lets another
// thread take that lock, which it can only because a delivery runs with the
// owner's lock released.
TEST(KNPinThreads, DeliveryRunsWithTheOwnersLockFree)
{
    RegisterTestTypes();
    kv::platform::Owned<TTestComponent> owner(kv::platform::Construct<TTestComponent>(nullptr));
    PIN(TTestSink, sink, nullptr, nullptr, std::vector<Guid>{TypeA});
    ASSERT_TRUE(sink.Connect(owner->FOutput));
    bool taken = false;
    sink.OnData = [&](IKNNotifyOperation*, TKNNotifyState) {
        std::thread other([&] {
            auto section = owner->Lock()->WriteLock();
            taken = static_cast<bool>(section);
        });
        other.join();
        return TKNNotifyResult(0);
    };
    {
        auto held = owner->Lock()->WriteLock();
        ASSERT_TRUE(held);
        auto op = NewOperation();
        owner->FOutput->Notify(op.get());
        EXPECT_TRUE(owner->Lock()->Instance()->HeldByCallingThread());  // held again afterwards
    }
    EXPECT_TRUE(taken);
}

// Values written by one thread and read by another come whole.
TEST(KNPinThreads, TypedValuesAreNeverTorn)
{
    PIN(TKNRealSourcePin, source, nullptr);
    PIN(TKNRealSinkPin, sink, nullptr);
    ASSERT_TRUE(sink.Connect(&source));
    const double a = 1.0000000000000002, b = -3.0e300;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i)
            source.SubmitReal(i % 2 ? a : b);
        done.store(true);
    });
    int torn = 0;
    while (!done.load()) {
        const double v = sink.GetValue();
        const double s = source.GetValue();
        torn += (v != a && v != b && v != 0.0) + (s != a && s != b && s != 0.0);
    }
    writer.join();
    EXPECT_EQ(torn, 0);
}

// Two threads send through one state group while a member's handler frees
// its own pin: the other thread's walk must never touch the freed pin (the
// sanitizer trees catch a use after free), and every member left is served.
TEST(KNPinThreads, AHandlerFreesItsOwnStatePinWhileOthersSend)
{
    for (int round = 0; round < 1000; ++round) {
        std::vector<TKNBoolStatePin*> pins;
        for (int i = 0; i < 4; ++i)
            pins.push_back(kv::platform::Construct<TKNBoolStatePin>(nullptr));
        ASSERT_TRUE(pins[0]->ConnectByState(pins[1]));
        TKNStateDispatcher* group = pins[0]->GetConnectedDispatcher();
        ASSERT_TRUE(pins[2]->ConnectToState(group) && pins[3]->ConnectToState(group));
        std::atomic<bool> freed{false};
        std::atomic<int> calls{0}, servedAfter{0};
        TKNBoolStatePin* victim = pins[1];
        // Freed once both senders are well under way.
        victim->FOnDataChange = [&](TKNPin*, bool) {
            if (++calls >= 20 && !freed.exchange(true))
                victim->Free();
        };
        pins[2]->FOnDataChange = [&](TKNPin*, bool) {
            if (freed.load())
                ++servedAfter;
        };
        {
            // Joined before the pins they send through are freed.
            std::jthread first([&](std::stop_token stop) {
                for (bool v = true; !stop.stop_requested(); v = !v)
                    pins[0]->SetValue(v);
            });
            std::jthread second([&](std::stop_token stop) {
                for (bool v = true; !stop.stop_requested(); v = !v)
                    pins[3]->SetValue(v);
            });
            EXPECT_TRUE(Eventually([&] { return servedAfter.load() >= 20; }));
        }
        EXPECT_EQ(group->Count(), 3);
        for (int i : {0, 2, 3})
            pins[static_cast<std::size_t>(i)]->Free();
    }
}

// Two threads send through one state group at once, and each one's handler,
// while the other thread is inside a handler of its own, frees or
// disconnects a pin that the other thread's walk holds. Neither may wait for
// the other: both sends return, and a freed pin is gone once both are over.
TEST(KNPinThreads, TwoWalksThatFreeEachOthersPinsBothFinish)
{
    // Pins by index: 0 sends on thread A, 1's handler acts on A, 2's handler
    // acts on B, 3 sends on B.
    const struct {
        const char* name;
        int targets[2];  // the pin that A's handler, then B's, acts on
        bool free;
    } rows[] = {
        {"each frees the pin the other walk is serving", {2, 1}, true},
        {"each frees the pin the other walk sends through", {3, 0}, true},
        {"each disconnects the pin the other walk is serving", {2, 1}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (int round = 0; round < 50; ++round) {
            // Shared with the threads, which are left behind if they hang.
            struct TState {
                std::vector<TKNBoolStatePin*> pins;
                TKNBasicPin* alive[4] = {};  // cleared as each pin is destroyed
                std::atomic<std::thread::id> threads[2];
                std::atomic<int> inHandler{0}, finished{0};
                std::atomic<bool> metInside{true};
            };
            auto st = std::make_shared<TState>();
            for (int i = 0; i < 4; ++i) {
                st->pins.push_back(kv::platform::Construct<TKNBoolStatePin>(nullptr));
                st->alive[i] = st->pins[static_cast<std::size_t>(i)];
                st->pins[static_cast<std::size_t>(i)]->CurrentEditorPtr = &st->alive[i];
            }
            ASSERT_TRUE(st->pins[0]->ConnectByState(st->pins[1]));
            TKNStateDispatcher* group = st->pins[0]->GetConnectedDispatcher();
            ASSERT_TRUE(st->pins[2]->ConnectToState(group) && st->pins[3]->ConnectToState(group));
            const bool frees = row.free;
            for (int side : {0, 1}) {
                TKNBoolStatePin* target = st->pins[static_cast<std::size_t>(row.targets[side])];
                st->pins[static_cast<std::size_t>(1 + side)]->FOnDataChange = [st, side, target, frees](TKNPin*, bool) {
                    if (std::this_thread::get_id() != st->threads[side].load())
                        return;
                    // Both threads inside a handler, each holding what the
                    // other is about to free.
                    ++st->inHandler;
                    if (!Eventually([&] { return st->inHandler.load() == 2; }))
                        st->metInside = false;
                    if (frees)
                        target->Free();
                    else
                        target->TKNBasicPin::Disconnect();
                };
            }
            std::vector<std::thread> senders;
            for (int side : {0, 1})
                senders.emplace_back([st, side] {
                    st->threads[side] = std::this_thread::get_id();
                    // Sent whatever the pin holds (the other walk may have set it).
                    auto op = KNMakeOperation<TKNSuppliedBoolOperation>(true);
                    st->pins[side == 0 ? 0u : 3u]->Notify(op.get());
                    ++st->finished;
                });
            const bool finished = Eventually([&] { return st->finished.load() == 2; }, std::chrono::seconds(30));
            for (std::thread& t : senders)
                finished ? t.join() : t.detach();
            ASSERT_TRUE(finished) << "round " << round << ": the two threads wait for each other";
            EXPECT_TRUE(st->metInside.load());
            for (int side : {0, 1}) {
                const int target = row.targets[side];
                if (frees)
                    EXPECT_EQ(st->alive[target], nullptr) << "pin " << target << " outlived both walks";
                else
                    EXPECT_FALSE(st->pins[static_cast<std::size_t>(target)]->IsStateConnected());
            }
            for (int i = 0; i < 4; ++i)
                if (st->alive[i])
                    st->pins[static_cast<std::size_t>(i)]->Free();
        }
    }
}

// A handler on one thread frees a member that joined its group through a
// converter while another thread's walk is inside that converter: the free
// does not wait for that walk, and the converter stays until the walk has
// left it (the sanitizer trees catch a converter freed under its feet).
TEST(KNPinThreads, AConverterOutlivesTheWalkInsideIt)
{
    RegisterTestTypes();
    struct TAState : TKNStatePin {
        TAState() : TKNStatePin(nullptr) { AddType(TypeA); }
    };
    for (int round = 0; round < 50; ++round) {
        // Shared with the threads, which are left behind if they hang.
        struct TState {
            std::atomic<bool> inConverter{false}, freed{false}, metInside{true}, sawFree{true};
            std::atomic<int> finished{0};
        };
        auto st = std::make_shared<TState>();
        // A sends from one bool pin to another; B from a state pin to a sink
        // that takes another type.
        auto* fromA = kv::platform::Construct<TKNBoolStatePin>(nullptr);
        auto* toA = kv::platform::Construct<TKNBoolStatePin>(nullptr);
        auto* fromB = kv::platform::Construct<TAState>();
        auto* converted = kv::platform::Construct<TTestSink>(nullptr, nullptr, std::vector<Guid>{TypeC});
        ASSERT_TRUE(fromA->ConnectByState(toA));
        ASSERT_TRUE(fromB->ConnectByState(converted));
        TKNStateDispatcher* group = fromB->GetConnectedDispatcher();
        ASSERT_EQ(group->GetConverters().size(), 1u);
        // B's walk waits inside the converter, after its input took the
        // operation and before the converter sends it on, until A's handler
        // has freed the member that the converter feeds.
        auto* input = dynamic_cast<TTestSink*>(group->GetConverters()[0]->InputPin());
        ASSERT_NE(input, nullptr);
        input->OnData = [st, forward = input->OnData](IKNNotifyOperation* op, TKNNotifyState state) {
            st->inConverter = true;
            if (!Eventually([&] { return st->freed.load(); }))
                st->sawFree = false;
            return forward(op, state);
        };
        toA->FOnDataChange = [st, converted](TKNPin*, bool) {
            if (!Eventually([&] { return st->inConverter.load(); }))
                st->metInside = false;
            converted->Free();
            st->freed = true;
        };
        std::vector<std::thread> senders;
        senders.emplace_back([st, fromA] {
            fromA->SetValue(true);
            ++st->finished;
        });
        senders.emplace_back([st, fromB] {
            fromB->Notify(NewOperation().get());
            ++st->finished;
        });
        const bool finished = Eventually([&] { return st->finished.load() == 2; }, std::chrono::seconds(30));
        for (std::thread& t : senders)
            finished ? t.join() : t.detach();
        ASSERT_TRUE(finished) << "round " << round << ": the two threads wait for each other";
        EXPECT_TRUE(st->metInside.load());
        ASSERT_TRUE(st->sawFree.load()) << "round " << round << ": the free waited for the walk in the converter";
        EXPECT_FALSE(fromB->IsStateConnected());  // its group dissolved
        for (TKNBasicPin* p : std::initializer_list<TKNBasicPin*>{fromA, toA, fromB})
            p->Free();
    }
}

}  // namespace
