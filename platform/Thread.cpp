/*
 * Runs a body on a std::thread that shares a State with its Thread object. Start launches the
 * thread while holding the start mutex, and Run waits for that mutex before it does anything else.
 * Run then names the thread, may ask for round-robin real-time scheduling, and runs the body with
 * any exception caught into the state. It sets finished last. Join and the destructor wait for the
 * thread, except on the thread itself, where the destructor detaches.
 */
#include "platform/Thread.h"

#include <pthread.h>
#include <sched.h>

#include <exception>
#include <stdexcept>

namespace kv::platform {

namespace {
// Points into the State, which the lambda's copy of the shared pointer keeps alive while Run runs;
// it is reset before Run returns.
thread_local const std::string* currentName = nullptr;
// 15 bytes plus the terminating zero fit the 16-byte buffer that pthread_setname_np accepts on
// Linux.
constexpr std::size_t kSystemNameBytes = 15;
}  // namespace

std::string Thread::SystemName(std::string_view fullName) { return std::string(fullName.substr(0, kSystemNameBytes)); }

std::string Thread::CurrentThreadName() { return currentName ? *currentName : std::string(); }

Thread::Thread(std::string name) : state_(std::make_shared<State>()) { state_->name = std::move(name); }

Thread::~Thread()
{
    if (!thread_.joinable())
        return;
    if (IsCurrent())
        thread_.detach();
    else
        thread_.join();
}

void Thread::Start(std::function<void()> body, Priority priority)
{
    if (started_)
        throw std::logic_error("Thread already started: " + state_->name);
    started_ = true;
    std::lock_guard starting(state_->startMutex);
    thread_ = std::thread([state = state_, body = std::move(body), priority] { Run(state, body, priority); });
}

void Thread::Run(const std::shared_ptr<State>& state, const std::function<void()>& body, Priority priority)
{
    {
        // The empty block only waits until Start has stored thread_, then releases the mutex at
        // once.
        std::lock_guard started(state->startMutex);
    }
    currentName = &state->name;
    pthread_setname_np(pthread_self(), SystemName(state->name).c_str());
    if (priority == Priority::Highest) {
        // Real-time scheduling needs privileges; without them the thread keeps
        // the normal priority, which only costs latency.
        sched_param param{};
        param.sched_priority = sched_get_priority_min(SCHED_RR);
        pthread_setschedparam(pthread_self(), SCHED_RR, &param);
    }
    try {
        body();
    } catch (const std::exception& e) {
        state->SetException(e.what());
    } catch (...) {
        state->SetException("unknown exception");
    }
    currentName = nullptr;
    state->finished.store(true, std::memory_order_release);
}

void Thread::Join()
{
    if (thread_.joinable() && !IsCurrent())
        thread_.join();
}

bool Thread::IsCurrent() const { return thread_.get_id() == std::this_thread::get_id(); }

std::string Thread::ExceptionText() const
{
    std::lock_guard lock(state_->textMutex);
    return state_->exceptionText;
}

void Thread::State::SetException(std::string text)
{
    std::lock_guard lock(textMutex);
    exceptionText = std::move(text);
    endedByException.store(true, std::memory_order_release);
}

}  // namespace kv::platform
