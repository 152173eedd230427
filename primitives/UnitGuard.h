#pragma once
// Start-up/shut-down guard of one unit: the start-up work runs only on the
// first start, the shut-down work only once every start has been undone.
namespace kv::primitives {

class UnitGuard {
public:
    bool Start() { return counter_-- == 0; }
    bool Stop() { return ++counter_ == 0; }
    void Reset() { counter_ = 0; }

private:
    int counter_ = 0;
};

}  // namespace kv::primitives
