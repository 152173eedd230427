/*
 * Derives a thread-name prefix from an owner component's Name or class name.
 */
#include "framework/clocks/ZKThread.h"

std::string TZKThread::GetThreadName(const kv::platform::Component* AOwner)
{
    if (AOwner == nullptr)
        return {};
    return AOwner->GetName().empty() ? AOwner->ClassName() : AOwner->GetName();
}
