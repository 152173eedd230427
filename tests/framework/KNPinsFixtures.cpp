/*
 * Builds the fixtures for the pin tests. RegisterTestTypes installs a dispatcher for types A, B
 * and C, a name for A, and an A-to-C converter. TTestSink logs each delivery under its own mutex,
 * then hands it to an optional OnData callback. TTestSource keeps the operation IDs that reach it
 * from downstream. TTestConverter links a sink for A to a source for C, so each operation that
 * reaches its input is notified again on its output. TTestComponent holds a sink, a source fed
 * from that sink, and a pin list, all sharing the component's lock.
 */
#include "tests/framework/KNPinsFixtures.h"

#include <algorithm>
#include <mutex>

using kv::platform::Component;
using kv::platform::Guid;
using kv::platform::Ref;

namespace kntest {

namespace {
// The pin argument is ignored, so delivery depends only on the handler, the type and the
// operation.
TKNNotifyResult Dispatch(TKNBasicPin*, IKNStream* Handler, PDataTypeID DataTypeID, IKNNotifyOperation* Operation,
                         TKNNotifyState State)
{
    return KNDispatchData(Handler, DataTypeID, Operation, State);
}
}  // namespace

void RegisterTestTypes()
{
    static std::once_flag once;
    // call_once means repeated calls from many tests register each dispatcher and the converter
    // only once.
    std::call_once(once, [] {
        for (const Guid& g : {TypeA, TypeB, TypeC})
            RegisterStreamTypeDispatcher(g, Dispatch);
        RegisterStreamTypeName(TypeA, "Test A");
        RegisterFormatConverter(TypeA, TypeC, TKNFormatConverter::CreateConverterOf<TTestConverter>);
    });
}

Ref<IKNNotifyOperation> NewOperation() { return KNMakeOperation<TKNNotifyOperation>(); }

TTestSink::TTestSink(Component* AOwner, IKNLock* AOwnerLock, std::vector<Guid> AReceived)
    : TKNSinkPin(AOwner, AOwnerLock), FReceived(std::move(AReceived))
{
    for (const Guid& g : FReceived)
        AddType(g);
}

bool TTestSink::QueryInterface(const Guid& ID)
{
    // IKNDataStream and every type the sink was built with answer true before the base class is
    // asked.
    return ID == IKNDataStream::IID || std::find(FReceived.begin(), FReceived.end(), ID) != FReceived.end() ||
           TKNSinkPin::QueryInterface(ID);
}

TKNNotifyResult TTestSink::DispatchData(PDataTypeID DataTypeID, IKNNotifyOperation* Operation, TKNNotifyState State)
{
    {
        std::lock_guard guard(FLogSection);
        // A null DataTypeID is logged as GUID_NULL. The guard ends before OnData runs, so a
        // callback that calls Log does not block on the non-recursive FLogSection.
        FLog.push_back({Operation->Instance()->FOperationID, DataTypeID ? *DataTypeID : GUID_NULL, State});
    }
    // Without OnData the sink answers 0.
    return OnData ? OnData(Operation, State) : TKNNotifyResult(0);
}

std::vector<Received> TTestSink::Log()
{
    std::lock_guard guard(FLogSection);
    // Returns a copy, so the caller can inspect it while deliveries go on.
    return FLog;
}

void TTestSink::ClearLog()
{
    std::lock_guard guard(FLogSection);
    FLog.clear();
}

TTestSource::TTestSource(Component* AOwner, IKNLock* AOwnerLock, std::vector<Guid> ATypes)
    : TKNSourcePin(AOwner, AOwnerLock), FTypes(std::move(ATypes))
{
    for (const Guid& g : FTypes)
        AddType(g);
}

bool TTestSource::QueryInterface(const Guid& ID)
{
    return ID == IKNDataStream::IID || std::find(FTypes.begin(), FTypes.end(), ID) != FTypes.end() ||
           TKNSourcePin::QueryInterface(ID);
}

TKNNotifyResult TTestSource::DispatchData(PDataTypeID, IKNNotifyOperation* Operation, TKNNotifyState)
{
    // Type and state are ignored. Only the operation ID is kept, and the result is always
    // nrDataChanged.
    Upstream.push_back(Operation->Instance()->FOperationID);
    return nrDataChanged;
}

TTestConverter::TTestConverter()
{
    auto* output = Construct<TTestSource>(this, nullptr, std::vector<Guid>{TypeC});
    auto* input = Construct<TTestSink>(this, nullptr, std::vector<Guid>{TypeA});
    // The sink's result is whatever the output's Notify returns for the same operation.
    input->OnData = [output](IKNNotifyOperation* op, TKNNotifyState) { return output->Notify(op); };
    CreateEx(input, output);
}

TTestComponent::TTestComponent(Component* AOwner, std::vector<Guid> ATypes) : TZKComponent(AOwner)
{
    FInput = Construct<TTestSink>(this, FLock.get(), ATypes);
    FOutput = Construct<TTestSource>(this, FLock.get(), ATypes);
    FOutput->FunctionSources().Add(FInput);
    FInputs = Construct<TKNPinList>(this, FLock.get(), true);
}

TTestComponent::~TTestComponent()
{
    FInputs->Free();
    FOutput->Free();
    FInput->Free();
}

const kv::platform::ClassInfo& TTestComponent::StaticClassInfo()
{
    // Each property has a null setter, so it is read-only. The static is built once, on the first
    // call.
    static const kv::platform::ClassInfo info =
        kv::platform::ClassBuilder<TTestComponent>("TTestComponent", TZKComponent::StaticClassInfo())
            .Property("InputPin", &TTestComponent::GetInputPin, nullptr)
            .Property("OutputPin", &TTestComponent::GetOutputPin, nullptr)
            .Property("InputPins", &TTestComponent::GetInputPins, nullptr)
            .Build();
    return info;
}

}  // namespace kntest
