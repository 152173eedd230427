#pragma once
// Named worker thread. The full name is kept for the program (and for
// CurrentThreadName); the system gets at most its first 15 bytes, which is
// what Linux stores per thread.
//
// Whatever escapes the body is caught on the thread: the body ends, the
// process does not, and the text is kept for ExceptionText().
//
// Threads: Start, Join and the destructor are called by the owner, never
// on the thread itself, except that destroying the object on its own thread
// detaches the running thread instead of joining it (the body must then hold
// only state it shares by ownership).
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace kv::platform {

class Thread {
public:
    enum class Priority { Normal, Highest };

    explicit Thread(std::string name);
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts the body once; a second Start throws std::logic_error.
    // Priority is best effort: refused requests leave the normal priority.
    void Start(std::function<void()> body, Priority priority = Priority::Normal);
    // Waits until the body has returned; at once when not started, joined
    // already, or called on the thread itself.
    void Join();
    bool IsCurrent() const;

    bool Finished() const { return state_->finished.load(std::memory_order_acquire); }
    const std::string& Name() const { return state_->name; }
    bool EndedByException() const { return state_->endedByException.load(std::memory_order_acquire); }
    std::string ExceptionText() const;

    // The name the system is given for `fullName`.
    static std::string SystemName(std::string_view fullName);
    // Full name of the calling thread when it is a Thread, else "".
    static std::string CurrentThreadName();

private:
    // Shared with the running thread, so a detached thread outlives the object safely.
    struct State {
        std::string name;
        std::atomic<bool> finished{false};
        std::atomic<bool> endedByException{false};
        std::mutex textMutex;
        std::string exceptionText;
        // Held by Start until the handle is stored, so the body (which may
        // destroy the object) never runs before that.
        std::mutex startMutex;
        void SetException(std::string text);
    };
    static void Run(const std::shared_ptr<State>& state, const std::function<void()>& body, Priority priority);

    std::shared_ptr<State> state_;
    std::thread thread_;
    bool started_ = false;
};

}  // namespace kv::platform
