/*
 * Forwards the store's notices to the handler on the main thread: the constructor hooks Notify
 * into the store, each Notify posts a task holding only the shared state, and Deliver drains the
 * notices.
 */
#include "display/waterfall/QDWaterfallNoticePump.h"

#include "platform/MainThreadDispatcher.h"

TQDWaterfallNoticePump::TQDWaterfallNoticePump(TQDWaterfallBuffers& AStore, THandler AHandler)
    : FStore(AStore), FHandler(std::move(AHandler)), FState(std::make_shared<TState>())
{
    FState->Pump = this;
    FStore.SetNotify([this] { Notify(); });
}

TQDWaterfallNoticePump::~TQDWaterfallNoticePump()
{
    // Unhooking first stops new posts, and clearing Pump under the mutex makes tasks already
    // queued find nullptr instead of a dangling pointer.
    FStore.SetNotify(nullptr);
    std::lock_guard<std::mutex> lock(FState->Mutex);
    FState->Pump = nullptr;
}

void TQDWaterfallNoticePump::Notify()
{
    auto* dispatcher = kv::platform::GetMainThreadDispatcher();
    if (!dispatcher)
        return;
    dispatcher->Post([state = FState] {
        // Main thread: the pump is destroyed only here, so it stays while
        // this task runs once it was found.
        TQDWaterfallNoticePump* pump = nullptr;
        {
            std::lock_guard<std::mutex> lock(state->Mutex);
            pump = state->Pump;
        }
        if (pump)
            pump->Deliver();
    });
}

void TQDWaterfallNoticePump::Deliver()
{
    const uint32_t notices = FStore.TakeNotices();
    if (notices != 0 && FHandler)
        FHandler(notices);
}
