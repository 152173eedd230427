#pragma once
// The base of every worker thread.
#include <string>
#include <utility>

#include "platform/Classes.h"
#include "platform/Thread.h"

// A named thread created suspended and resumed by the descendant once its
// fields are set. Descendants name it GetThreadName(owner) + "." + their
// class name, e.g. "HCAudioMixer1.TQDClockGen".
class TZKThread {
public:
    explicit TZKThread(std::string AName) : FThread(std::move(AName)) {}
    virtual ~TZKThread() = default;

    // The owner component's Name, or its class name when the Name is empty
    // ("" for no owner).
    static std::string GetThreadName(const kv::platform::Component* AOwner);
    const std::string& Name() const { return FThread.Name(); }
    bool EndedByException() const { return FThread.EndedByException(); }

protected:
    kv::platform::Thread FThread;
};
