/*
 * Checks the thread wrapper, the auto-reset event and the millisecond clock against real threads
 * and waits.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>

#include "platform/event.h"
#include "platform/thread.h"
#include "platform/tick.h"

namespace {

TEST(KvnThread, RunsBodyWithFourMegabyteStack) {
    size_t stack = 0;
    kvn::TKvnThread thread;
    // The body writes to a local of the test, which is read only after Join.
    ASSERT_TRUE(thread.Start([&] {
        pthread_attr_t attr;
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
    }));
    EXPECT_TRUE(thread.Joinable());
    thread.Join();
    EXPECT_FALSE(thread.Joinable());
    EXPECT_GE(stack, kvn::TKvnThread::kStackSize);
    thread.Join();  // a second join is harmless
}

TEST(AutoResetEvent, WakesOneWaitAndResets) {
    kvn::TAutoResetEvent event;
    EXPECT_FALSE(event.Wait(10));
    event.Set();
    event.Set();  // setting twice still wakes only one wait
    EXPECT_TRUE(event.Wait(0));
    EXPECT_FALSE(event.Wait(10));

    std::atomic<bool> woke{false};
    kvn::TKvnThread waiter;
    waiter.Start([&] { woke = event.Wait(5000); });
    // The order of Set and Wait is open here. An event set early stays set until a wait takes it,
    // so the waiter wakes either way.
    event.Set();
    waiter.Join();
    EXPECT_TRUE(woke);
}

TEST(Tick, IsMonotonicMilliseconds) {
    uint64_t a = kvn::TickMs();
    kvn::TAutoResetEvent idle;
    idle.Wait(20);
    uint64_t b = kvn::TickMs();
    // One millisecond less than the wait allows for rounding between clocks.
    EXPECT_GE(b - a, 19u);
    EXPECT_LT(b - a, 5000u);
}

}  // namespace
