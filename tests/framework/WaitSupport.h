#pragma once
// Shared by the threaded framework tests: waiting for another thread
// without hanging the test program when it never gets there.
#include <chrono>
#include <thread>

// Yields until pred() holds; false once `limit` has passed (the test then
// fails instead of hanging).
template <class Pred>
bool Eventually(Pred pred, std::chrono::steady_clock::duration limit = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}
