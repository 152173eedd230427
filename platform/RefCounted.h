#pragma once
// Intrusive reference counting for objects used through interfaces
// (operations, locks and their sections, buffers, data blocks).
// The count is atomic: references may be taken and dropped on any thread.
// An object frees itself when its last reference goes.
#include <atomic>
#include <cstddef>
#include <utility>

namespace kv::platform {

// Base of every reference-counted object. Interfaces derive from it
// virtually, so one object implementing several interfaces has one count.
class RefCounted {
public:
    RefCounted() = default;
    RefCounted(const RefCounted&) : count_(0) {}
    RefCounted& operator=(const RefCounted&) { return *this; }

    void AddRef() const noexcept { count_.fetch_add(1, std::memory_order_relaxed); }
    void Release() const noexcept
    {
        if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    int RefCount() const noexcept { return count_.load(std::memory_order_acquire); }

protected:
    virtual ~RefCounted() = default;

private:
    mutable std::atomic<int> count_{0};
};

// Smart pointer holding one reference. A null Ref is valid (an interface
// that a call did not hand out, e.g. a lock section that passed through).
template <class T>
class Ref {
public:
    Ref() noexcept = default;
    Ref(std::nullptr_t) noexcept {}
    Ref(T* p) noexcept : p_(p) { acquire(); }
    Ref(const Ref& o) noexcept : p_(o.p_) { acquire(); }
    Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    template <class U>
    Ref(const Ref<U>& o) noexcept : p_(o.get())
    {
        acquire();
    }
    template <class U>
    Ref(Ref<U>&& o) noexcept : p_(o.detach())
    {
    }
    ~Ref() { reset(); }

    Ref& operator=(Ref o) noexcept
    {
        std::swap(p_, o.p_);
        return *this;
    }

    void reset() noexcept
    {
        if (T* p = std::exchange(p_, nullptr))
            static_cast<const RefCounted*>(p)->Release();
    }
    // Hands the reference over to the caller without releasing it.
    T* detach() noexcept { return std::exchange(p_, nullptr); }

    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    T& operator*() const noexcept { return *p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    friend bool operator==(const Ref& a, const Ref& b) noexcept { return a.p_ == b.p_; }
    friend bool operator==(const Ref& a, std::nullptr_t) noexcept { return a.p_ == nullptr; }

private:
    void acquire() noexcept
    {
        if (p_)
            static_cast<const RefCounted*>(p_)->AddRef();
    }
    T* p_ = nullptr;
};

template <class T, class... Args>
Ref<T> MakeRef(Args&&... args)
{
    return Ref<T>(new T(std::forward<Args>(args)...));
}

}  // namespace kv::platform
