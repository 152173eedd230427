#pragma once
// Shared by the window tests: one QApplication for the whole test program
// and a bounded pump of the event queue.
#include <functional>

namespace kv::app::test {

// Pumps the application's queue until done() or a few seconds pass.
bool PumpUntil(const std::function<bool()>& done);

}  // namespace kv::app::test
