#pragma once
// First-in, first-out list of doubles with indexed access; index 0 is the
// oldest value. The waterfall keeps the minimum and the maximum of each
// history row in one of these. Not thread-safe: the owner guards it.
#include <cstdint>
#include <deque>

class TQDRealQueue {
public:
    void Add(double AValue) { FList.push_back(AValue); }
    // Pop and Remove on an empty queue, and an index outside 0..count-1,
    // raise ERangeError ("List index out of bounds (i)") and change nothing.
    double Pop();
    void Remove();
    int32_t GetCount() const { return static_cast<int32_t>(FList.size()); }
    double GetItem(int32_t AIndex) const;
    void SetItem(int32_t AIndex, double AValue);
    void Clear() { FList.clear(); }

private:
    void Check(int32_t AIndex) const;
    std::deque<double> FList;
};
