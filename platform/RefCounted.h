#pragma once
// Intrusive reference counting for objects used through interfaces
// (buffers, operations, lock sections). The count is atomic: references may
// be taken and dropped on any thread, and the last Release deletes the
// object. Interfaces derive from RefCounted virtually, so one object has one
// count however many interfaces it implements.
#include <atomic>
#include <cstdint>
#include <utility>

namespace kv::platform {

class RefCounted {
public:
    void AddRef() const noexcept { count_.fetch_add(1, std::memory_order_relaxed); }
    void Release() const noexcept {
        if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }
    int32_t RefCount() const noexcept { return count_.load(std::memory_order_acquire); }

protected:
    RefCounted() = default;
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;
    virtual ~RefCounted() = default;

private:
    mutable std::atomic<int32_t> count_{0};
};

// Holds one reference. Ref<T>(p) takes a new reference on p; Adopt takes
// over one that the caller already holds.
template <class T>
class Ref {
public:
    Ref() noexcept = default;
    Ref(std::nullptr_t) noexcept {}
    Ref(T* p) noexcept : p_(p) {
        if (p_) p_->AddRef();
    }
    Ref(const Ref& other) noexcept : Ref(other.p_) {}
    Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    template <class U>
    Ref(const Ref<U>& other) noexcept : Ref(other.get()) {}
    template <class U>
    Ref(Ref<U>&& other) noexcept : p_(other.Detach()) {}
    ~Ref() {
        if (p_) p_->Release();
    }
    Ref& operator=(Ref other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }

    static Ref Adopt(T* p) noexcept {
        Ref r;
        r.p_ = p;
        return r;
    }
    T* Detach() noexcept { return std::exchange(p_, nullptr); }

    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    T& operator*() const noexcept { return *p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    void reset() noexcept { Ref().swap(*this); }
    void swap(Ref& other) noexcept { std::swap(p_, other.p_); }

    friend bool operator==(const Ref& a, const Ref& b) noexcept { return a.p_ == b.p_; }
    friend bool operator==(const Ref& a, std::nullptr_t) noexcept { return a.p_ == nullptr; }

private:
    T* p_ = nullptr;
};

// Interface query: a reference to the same object as U, or null when the
// object does not implement U.
template <class U, class T>
Ref<U> QueryInterface(const Ref<T>& from) noexcept {
    return Ref<U>(dynamic_cast<U*>(from.get()));
}
template <class U, class T>
Ref<U> QueryInterface(T* from) noexcept {
    return Ref<U>(dynamic_cast<U*>(from));
}

}  // namespace kv::platform
