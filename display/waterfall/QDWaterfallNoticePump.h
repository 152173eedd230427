#pragma once
// Carries the row store's notices to the main thread. The store's notify
// callback (any thread, under the store's section) posts one task through
// the main-thread dispatcher; the task takes the notices and hands them to
// the handler on the main thread. Tasks still queued when the pump is
// destroyed find it gone and do nothing, so the control may go while rows
// are in flight.
//
// Threads: construct, destroy and the handler on the main thread; Notify
// from any thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "display/waterfall/QDWaterfallBuffers.h"

class TQDWaterfallNoticePump {
public:
    using THandler = std::function<void(uint32_t ANotices)>;
    TQDWaterfallNoticePump(TQDWaterfallBuffers& AStore, THandler AHandler);
    ~TQDWaterfallNoticePump();
    TQDWaterfallNoticePump(const TQDWaterfallNoticePump&) = delete;
    TQDWaterfallNoticePump& operator=(const TQDWaterfallNoticePump&) = delete;

    // The store's notify callback.
    void Notify();

private:
    struct TState {
        std::mutex Mutex;
        TQDWaterfallNoticePump* Pump = nullptr;  // nullptr once destroyed
    };
    void Deliver();

    TQDWaterfallBuffers& FStore;
    THandler FHandler;
    std::shared_ptr<TState> FState;
};
