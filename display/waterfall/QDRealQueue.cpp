/*
 * Bounds checks for TQDRealQueue: each reading and writing member first passes its index to Check,
 * so a bad index throws before the deque is touched.
 */
#include "display/waterfall/QDRealQueue.h"

#include <string>

#include "platform/Errors.h"

void TQDRealQueue::Check(int32_t AIndex) const
{
    if (AIndex < 0 || AIndex >= GetCount())
        throw kv::platform::ERangeError("List index out of bounds (" + std::to_string(AIndex) + ")");
}

double TQDRealQueue::Pop()
{
    // Check(0) fails only when the queue is empty.
    Check(0);
    const double value = FList.front();
    FList.pop_front();
    return value;
}

void TQDRealQueue::Remove()
{
    Check(0);
    FList.pop_front();
}

double TQDRealQueue::GetItem(int32_t AIndex) const
{
    Check(AIndex);
    return FList[static_cast<size_t>(AIndex)];
}

void TQDRealQueue::SetItem(int32_t AIndex, double AValue)
{
    Check(AIndex);
    FList[static_cast<size_t>(AIndex)] = AValue;
}
