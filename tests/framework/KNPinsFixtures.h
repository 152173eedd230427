#pragma once
// Test pins and components of the pin framework tests: stream types A, B
// and C delivered through the registry, a sink that records what reaches
// it, and a component with published pins and a pin list.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "framework/pins/KNPins.h"
#include "framework/pins/KNFormatConverter.h"
#include "framework/pins/KNPinList.h"
#include "framework/streams/KNStdTypes.h"
#include "framework/components/ZKComponent.h"
#include "platform/Classes.h"

namespace kntest {

inline constexpr kv::platform::Guid TypeA = kv::platform::Guid::Parse("{0A000000-0000-4000-8000-0000000000A1}");
inline constexpr kv::platform::Guid TypeB = kv::platform::Guid::Parse("{0B000000-0000-4000-8000-0000000000B2}");
inline constexpr kv::platform::Guid TypeC = kv::platform::Guid::Parse("{0C000000-0000-4000-8000-0000000000C3}");

// Registers A, B and C with the value-interface delivery, and an A-to-C converter.
void RegisterTestTypes();

// One delivery as a test sink saw it.
struct Received {
    std::uint32_t OperationID;
    kv::platform::Guid Type;
    TKNNotifyState State;
};

// Receives the types it is given; records each delivery, then runs OnData.
class TTestSink : public TKNSinkPin, public IKNDataStream {
public:
    TTestSink(kv::platform::Component* AOwner, IKNLock* AOwnerLock, std::vector<kv::platform::Guid> AReceived);
    bool QueryInterface(const kv::platform::Guid& ID) override;
    TKNNotifyResult DispatchData(PDataTypeID DataTypeID, IKNNotifyOperation* Operation, TKNNotifyState State) override;
    std::vector<Received> Log();
    void ClearLog();
    std::function<TKNNotifyResult(IKNNotifyOperation*, TKNNotifyState)> OnData;

private:
    std::vector<kv::platform::Guid> FReceived;
    std::mutex FLogSection;
    std::vector<Received> FLog;
};

// Offers its types in order (registry delivery); receives them upstream.
class TTestSource : public TKNSourcePin, public IKNDataStream {
public:
    TTestSource(kv::platform::Component* AOwner, IKNLock* AOwnerLock, std::vector<kv::platform::Guid> ATypes);
    bool QueryInterface(const kv::platform::Guid& ID) override;
    TKNNotifyResult DispatchData(PDataTypeID, IKNNotifyOperation* Operation, TKNNotifyState) override;
    std::vector<std::uint32_t> Upstream;

private:
    std::vector<kv::platform::Guid> FTypes;
};

// A converter from A to C (its output offers C).
class TTestConverter : public TKNFormatConverter {
public:
    TTestConverter();
};

// A component whose output is computed from its input; its pin list holds
// extra inputs. Published: InputPin, OutputPin, InputPins.
class TTestComponent : public TZKComponent {
public:
    TTestComponent(kv::platform::Component* AOwner, std::vector<kv::platform::Guid> ATypes);
    explicit TTestComponent(kv::platform::Component* AOwner) : TTestComponent(AOwner, {TypeA}) {}
    ~TTestComponent() override;
    KV_DECLARE_CLASS()

    TTestSink* GetInputPin() const { return FInput; }
    TTestSource* GetOutputPin() const { return FOutput; }
    TKNPinList* GetInputPins() const { return FInputs; }

    TTestSink* FInput;
    TTestSource* FOutput;
    TKNPinList* FInputs;
};

kv::platform::Ref<IKNNotifyOperation> NewOperation();

// Declares `name`, a pin made with Construct<T>(args...) and freed (with
// its links) at the end of the scope.
#define PIN(T, name, ...)                                                        \
    kv::platform::Owned<T> name##Owned{kv::platform::Construct<T>(__VA_ARGS__)}; \
    T& name = *name##Owned

}  // namespace kntest
