// The signal pins, their deliveries, the buffer-type registry and the
// unit's start-up.
#include "framework/streams/QDStreamTypes.h"

#include <mutex>
#include <typeinfo>

#include "framework/pins/KNPinsInternal.h"
#include "platform/Errors.h"

using namespace kv::platform;

namespace {

// The method of the stream-type interface AType of the receiving pin: every
// such interface of a pin is reached through its IKNDataStream method
// (signal pins: IQDDataStream's, the same method). False when the pin
// lacks AType.
bool CallTypeMethod(IKNStream* Handler, const Guid& AType, PDataTypeID DataTypeID, IKNNotifyOperation* Operation,
                    TKNNotifyState State, TKNNotifyResult& AResult)
{
    // The pin must answer AType through QueryInterface; when it does not, AResult is left
    // untouched and false tells the caller it may try another identity, as UniversalDispatch does
    // with IKNDataStream.
    TKNBasicPin* pin = Handler->StreamPin();
    if (!pin->QueryInterface(AType))
        return false;
    // A pin whose GetDataStream returns null may still implement IKNDataStream itself. When
    // neither route gives one, the call still counts as made (true), with the empty result 0.
    IKNDataStream* data = pin->GetDataStream();
    if (!data)
        data = dynamic_cast<IKNDataStream*>(pin);
    AResult = data ? data->DispatchData(DataTypeID, Operation, State) : TKNNotifyResult(0);
    return true;
}

// The receiver's IQDDataStream method; false when it has none.
bool CallSignalMethod(IKNStream* Handler, PDataTypeID DataTypeID, IKNNotifyOperation* Operation, TKNNotifyState State,
                      TKNNotifyResult& AResult)
{
    // TQDSignalPinT::QueryInterface answers IQDDataStream::IID for every signal pin, so this
    // succeeds for any of them and fails only for other pin classes.
    return CallTypeMethod(Handler, IQDDataStream::IID, DataTypeID, Operation, State, AResult);
}

// Builds a fresh operation of type Op from AArgs and sends it through APin's own Notify, so a
// source pin's start and stop bookkeeping applies to it.
template <class Op, class... Args>
TKNNotifyResult Send(TKNPin& APin, Args&&... AArgs)
{
    auto op = KNMakeOperation<Op>(std::forward<Args>(AArgs)...);
    return APin.Notify(op.get());
}

// A function-local static is built on first use. The registry therefore exists before
// gStreamTypesStartup, or another unit calling QDStreamTypesInitialization, registers into it,
// whatever order the units initialise in.
std::vector<TQDKNStreamTypeEntry>& BufferTypes()
{
    static std::vector<TQDKNStreamTypeEntry> types;
    return types;
}

// The registry's size is signed while CreateSize takes an unsigned count; the cast passes
// non-negative sizes through unchanged.
template <class B>
Ref<TQDGenericBuffer> CreateBufferOf(std::int32_t ASize)
{
    return B::CreateSize(static_cast<std::uint32_t>(ASize));
}

// The update function for every buffer type registered below: an operation changes nothing in the
// buffer.
void UpdateNothing(TQDGenericBuffer&, IKNNotifyOperation*) {}

// Constructing this namespace-scope object runs the registration during this unit's static
// initialisation. The once_flag inside makes an earlier call from another unit, or this second
// one, do nothing.
struct StreamTypesStartup {
    StreamTypesStartup() { QDStreamTypesInitialization(); }
} gStreamTypesStartup;

}  // namespace

// Sender is ignored. On a new link (nsNewLink set in State) nothing is delivered and 0 is
// returned. A receiver without IQDDataStream also yields 0, because CallSignalMethod then leaves
// result as it was.
TKNNotifyResult SignalStreamDispatch(TKNBasicPin*, IKNStream* Handler, PDataTypeID DataTypeID,
                                     IKNNotifyOperation* Operation, TKNNotifyState State)
{
    TKNNotifyResult result = 0;
    if (!(State & nsNewLink))
        CallSignalMethod(Handler, DataTypeID, Operation, State, result);
    return result;
}

// ---- TQDKNSourcePin ------------------------------------------------------------------

KV_SIMPLE_CLASS(TQDKNSourcePin, TKNSourcePin)
KV_SIMPLE_CLASS(TQDKNBinarySourcePin, TQDKNSourcePin)
KV_SIMPLE_CLASS(TQDKNIntegerSourcePin, TQDKNSourcePin)
KV_SIMPLE_CLASS(TQDKNRealSourcePin, TQDKNSourcePin)
KV_SIMPLE_CLASS(TQDKNComboRealSourcePin, TQDKNRealSourcePin)
KV_SIMPLE_CLASS(TQDKNStringSourcePin, TQDKNSourcePin)
KV_SIMPLE_CLASS(TQDKNRealMatrixSourcePin, TQDKNSourcePin)

TQDKNSourcePin::TQDKNSourcePin(Component* AOwner, IKNLock* ALock, TQDOperationEvent AOnOperation,
                               TQDConnectEvent AOnConnect)
    : TQDSignalPinT(AOwner, ALock, std::move(AOnOperation)), FOnConnect(std::move(AOnConnect))
{
    // Each method is bound to this pin alone, so that copying it (every
    // send copies its entries) stays within the function's own storage.
    AddType(GUID_KNClock, [this](IKNStream* H, PDataTypeID D, IKNNotifyOperation* O, TKNNotifyState S) {
        return DispatchClock(H, D, O, S);
    });
    // Universal-stream deliveries go through UniversalDispatch, which prefers the receiver's
    // signal method and falls back to its plain data method.
    AddType(GUID_QDUniversalStream, [this](IKNStream* H, PDataTypeID D, IKNNotifyOperation* O, TKNNotifyState S) {
        return UniversalDispatch(H, D, O, S);
    });
}

// Every type added this way shares UniversalDispatch. The subclass constructors pair it with
// AddInterface when the pin itself must also answer that type in QueryInterface.
void TQDKNSourcePin::AddUniversalType(const Guid& AType)
{
    AddType(AType, [this](IKNStream* H, PDataTypeID D, IKNNotifyOperation* O, TKNNotifyState S) {
        return UniversalDispatch(H, D, O, S);
    });
}

TKNNotifyResult TQDKNSourcePin::Notify(IKNNotifyOperation* AOperation)
{
    TKNNotifyOperation* op = AOperation->Instance();
    // The data path's operation, classified without walking its bases.
    if (typeid(*op) == typeid(TKNSuppliedBufferOperation))
        return NotifySinks(nullptr, AOperation);
    // Every operation that is neither a start nor a stop is passed to all sinks without touching
    // the held start.
    const bool start = op->Is<TKNStartOperation>();
    const bool stop = !start && op->Is<TKNStopOperation>();
    if (!start && !stop)
        return NotifySinks(nullptr, AOperation);
    // A handler that frees this pin leaves it to this call to end.
    const auto holdFree = FDestroyLock->HoldDeferred();
    // holdFree lives until return, so the write to FStartOperation below still runs while a free
    // requested by a handler during the send stays deferred.
    const TKNNotifyResult result = NotifySinks(nullptr, AOperation);
    // Only a send that returned counts: a receiver's raise leaves the held
    // start as it was.
    auto section = WriteLock();
    // This is written under the write lock because GetStartOperation reads it from other threads.
    // A stop clears it with an empty reference; a start replaces any earlier one.
    FStartOperation = start ? TKNOperationRef(AOperation) : TKNOperationRef();
    return result;
}

TKNNotifyResult TQDKNSourcePin::SubmitBuffer(IQDData& ABuffer)
{
    // The send goes through Notify, where the exact typeid test hands it straight to the sinks
    // without the start and stop bookkeeping.
    auto op = KNMakeOperation<TKNSuppliedBufferOperation>(ABuffer);
    try {
        return Notify(op.get());
    } catch (...) {
        // The data path goes on: the producer's next buffer is delivered as usual.
        return 0;
    }
}

// The stop goes through Notify, so the held start is cleared once the stop has reached the sinks.
void TQDKNSourcePin::Stop() { Send<TKNStopOperation>(*this); }

void TQDKNSourcePin::EndStop() { Send<TKNEndStopOperation>(*this); }

// Returns a copy of the reference taken under the read lock, so the caller keeps the operation
// even if a later stop clears the field.
TKNOperationRef TQDKNSourcePin::GetStartOperation()
{
    auto section = ReadLock();
    return FStartOperation;
}

// The held start goes out with ASink as the target, whereas Notify passes null for all sinks.
// Nothing is sent when no start is held.
void TQDKNSourcePin::SendHeldStart(TKNBasicPin* ASink)
{
    if (TKNOperationRef start = GetStartOperation())
        NotifySinks(ASink, start.get());
}

// The base bookkeeping runs first so the link exists when the held start is sent; the connect
// event follows the start.
void TQDKNSourcePin::PinConnected(TKNBasicPin* ASink, TKNBasicPin* AAfter)
{
    TKNSourcePin::PinConnected(ASink, AAfter);
    SendHeldStart(ASink);
    if (FOnConnect)
        FOnConnect(this);
}

bool TQDKNSourcePin::ConnectSink(TKNBasicPin* ASink, TKNBasicPin* AAfter)
{
    // The sink's side has already run PinConnected (start and event once);
    // a link made from this side gets both a second time.
    const bool result = TKNSourcePin::ConnectSink(ASink, AAfter);
    // Here the event comes before the held start, the reverse of PinConnected's order.
    if (FOnConnect)
        FOnConnect(this);
    SendHeldStart(ASink);
    return result;
}

// Under the read lock, ASink's entry is looked up. A missing entry, or one whose connection pin is
// ASink itself (a direct link), gives false. Otherwise something sits between the pins, and only a
// TKNFormatConverter owner whose OutputPin is a signal source gives true.
bool TQDKNSourcePin::StopsThroughConverter(TKNBasicPin* ASink)
{
    auto section = ReadLock();
    const TKNPinEntry* e = FSinkPins.GetItemByPin(ASink);
    if (!e || e->ConnectionPin == ASink)
        return false;
    auto* converter = dynamic_cast<TKNFormatConverter*>(e->ConnectionPin->GetOwnerComponent());
    return converter && dynamic_cast<TQDKNSourcePin*>(converter->OutputPin());
}

void TQDKNSourcePin::PinDisconnecting(TKNBasicPin* ASink, bool AKeepLink)
{
    // A link through a converter with a signal output gets its stop from
    // that output, which is disconnected from ASink with this link; sent
    // here too, it would come twice (and reach the converter's other sinks).
    if (!StopsThroughConverter(ASink)) {
        // This thread may be tearing the link down with both pins' destroy
        // sections held (a sink that disconnects or frees itself): the stop
        // still reaches the sink, before the link goes.
        auto alive = FDestroyLock->LockForDestroyer();
        // When LockForDestroyer yields nothing, the stop is skipped; the base PinDisconnecting
        // below runs either way.
        if (alive) {
            try {
                auto stop = KNMakeOperation<TKNStopOperation>();
                // The stop is a new operation, independent of any held start, and goes only to the
                // sink that is leaving.
                NotifyLeavingSink(ASink, stop.get());
            } catch (...) {
                // A disconnect cannot fail half way: a receiver's error on
                // its last stop is dropped and the link goes all the same.
            }
        }
    }
    TKNSourcePin::PinDisconnecting(ASink, AKeepLink);
}

// Clock receivers get every operation, new links included. Their answer is discarded and 0 is
// always returned.
TKNNotifyResult TQDKNSourcePin::DispatchClock(IKNStream* Handler, PDataTypeID DataTypeID, IKNNotifyOperation* Operation,
                                              TKNNotifyState State)
{
    TKNNotifyResult ignored = 0;
    CallTypeMethod(Handler, GUID_KNClock, DataTypeID, Operation, State, ignored);
    return 0;
}

// Nothing is delivered on a new link. A receiver answering IQDDataStream gets its signal method;
// any other receiver gets its IKNDataStream method if it answers that identity; otherwise result
// stays 0. A signal sink therefore never reaches the fallback.
TKNNotifyResult TQDKNSourcePin::UniversalDispatch(IKNStream* Handler, PDataTypeID DataTypeID,
                                                  IKNNotifyOperation* Operation, TKNNotifyState State)
{
    TKNNotifyResult result = 0;
    if (State & nsNewLink)
        return result;
    if (!CallSignalMethod(Handler, DataTypeID, Operation, State, result))
        CallTypeMethod(Handler, IKNDataStream::IID, DataTypeID, Operation, State, result);
    return result;
}

TQDKNBinarySourcePin::TQDKNBinarySourcePin(Component* AOwner, IKNLock* ALock, TQDOperationEvent AOnOperation)
    : TQDKNSourcePin(AOwner, ALock, std::move(AOnOperation))
{
    AddUniversalType(GUID_QDBinaryArray);
    AddInterface(GUID_QDBinaryArray);
}

TQDKNIntegerSourcePin::TQDKNIntegerSourcePin(Component* AOwner, IKNLock* ALock, TQDOperationEvent AOnOperation)
    : TQDKNSourcePin(AOwner, ALock, std::move(AOnOperation))
{
    AddUniversalType(GUID_QDIntegerArray);
    AddInterface(GUID_QDIntegerArray);
}

TQDKNRealSourcePin::TQDKNRealSourcePin(Component* AOwner, IKNLock* ALock, TQDOperationEvent AOnOperation,
                                       bool AWithFloat)
    : TQDKNSourcePin(AOwner, ALock, std::move(AOnOperation))
{
    // Without AWithFloat, receivers that only answer GUID_KNFloat get nothing from this pin.
    if (AWithFloat)
        AddType(GUID_KNFloat, [this](IKNStream* H, PDataTypeID D, IKNNotifyOperation* O, TKNNotifyState S) {
            return NotificationSingle(H, D, O, S);
        });
    AddUniversalType(GUID_QDRealArray);
    AddInterface(GUID_QDRealArray);
}

TKNNotifyResult TQDKNRealSourcePin::NotificationSingle(IKNStream* Handler, PDataTypeID DataTypeID,
                                                       IKNNotifyOperation* Operation, TKNNotifyState State)
{
    if (State & nsNewLink)
        return 0;
    // As<> yields null for anything but a supplied buffer, so starts and stops never reach Float
    // single receivers. Nothing reaches a receiver that lacks GUID_KNFloat either.
    auto* supplied = Operation->Instance()->As<TKNSuppliedBufferOperation>();
    if (!supplied || !Handler->StreamPin()->QueryInterface(GUID_KNFloat))
        return 0;
    // Only real buffers convert. GetItem(0) is narrowed to float, so a buffer of 1000 values gives
    // just its first value.
    auto* real = dynamic_cast<IQDRealBuffer*>(supplied->Buffer.get());
    if (!real)
        throw EIntfCastError();
    auto single = KNMakeOperation<TKNSuppliedSingleOperation>(static_cast<float>(real->GetItem(0)));
    TKNNotifyResult ignored = 0;
    // The single-value operation goes to this one receiver, and its answer is dropped.
    CallTypeMethod(Handler, GUID_KNFloat, DataTypeID, single.get(), State, ignored);
    return 0;
}

TQDKNComboRealSourcePin::TQDKNComboRealSourcePin(Component* AOwner, IKNLock* ALock, TQDOperationEvent AOnOperation)
    : TQDKNRealSourcePin(AOwner, ALock, std::move(AOnOperation), false)
{
    // ClearTypes drops the clock, universal and real array deliveries of the base constructors.
    // Clock is re-added with its own delivery, and universal, float and real array are all routed
    // through UniversalDispatch, so float receivers get the operations unchanged rather than
    // through NotificationSingle.
    ClearTypes();
    AddType(GUID_KNClock, [this](IKNStream* H, PDataTypeID D, IKNNotifyOperation* O, TKNNotifyState S) {
        return DispatchClock(H, D, O, S);
    });
    for (const Guid& type : {GUID_QDUniversalStream, GUID_KNFloat, GUID_QDRealArray})
        AddUniversalType(type);
    AddInterface(GUID_KNFloat);
}

// The value is sent through Notify like any other operation to every sink.
void TQDKNComboRealSourcePin::SubmitFloat(float AValue) { Send<TKNSuppliedSingleOperation>(*this, AValue); }

TQDKNStringSourcePin::TQDKNStringSourcePin(Component* AOwner, IKNLock* ALock, TQDOperationEvent AOnOperation)
    : TQDKNSourcePin(AOwner, ALock, std::move(AOnOperation))
{
    // KNString receivers get only supplied operations, passed unchanged; QD string receivers get
    // everything through UniversalDispatch.
    AddType(GUID_KNString, [this](IKNStream* H, PDataTypeID D, IKNNotifyOperation* O, TKNNotifyState S) {
        return NotificationString(H, D, O, S);
    });
    AddUniversalType(GUID_QDString);
    AddInterface(GUID_QDString);
}

TKNNotifyResult TQDKNStringSourcePin::NotificationString(IKNStream* Handler, PDataTypeID DataTypeID,
                                                         IKNNotifyOperation* Operation, TKNNotifyState State)
{
    // & binds tighter than ||, so this reads (State & nsNewLink) || not a supplied operation.
    if (State & nsNewLink || !Operation->Instance()->Is<TKNSuppliedOperation>())
        return 0;
    TKNNotifyResult ignored = 0;
    CallTypeMethod(Handler, GUID_KNString, DataTypeID, Operation, State, ignored);
    return 0;
}

TQDKNRealMatrixSourcePin::TQDKNRealMatrixSourcePin(Component* AOwner, IKNLock* ALock, TQDOperationEvent AOnOperation)
    : TQDKNSourcePin(AOwner, ALock, std::move(AOnOperation))
{
    AddUniversalType(GUID_QDRealMatrix);
    AddInterface(GUID_QDRealMatrix);
}

// ---- TQDKNSinkPin -----------------------------------------------------------------------

KV_SIMPLE_CLASS(TQDKNSinkPin, TKNSinkPin)
KV_SIMPLE_CLASS(TQDKNIntegerSinkPin, TQDKNSinkPin)
KV_SIMPLE_CLASS(TQDKNRealSinkPin, TQDKNSinkPin)
KV_SIMPLE_CLASS(TQDKNComboRealSinkPin, TQDKNRealSinkPin)
KV_SIMPLE_CLASS(TQDKNComboRealIntSinkPin, TQDKNComboRealSinkPin)
KV_SIMPLE_CLASS(TQDKNComboRealIntMatrixSinkPin, TQDKNComboRealIntSinkPin)
KV_SIMPLE_CLASS(TQDKNComplexSinkPin, TQDKNSinkPin)

TQDKNSinkPin::TQDKNSinkPin(Component* AOwner, IKNLock* ALock, TQDOperationEvent AOnOperation)
    : TQDSignalPinT(AOwner, ALock, std::move(AOnOperation))
{
    FIgnoreUpstream = true;
    // Upstream sends of the universal type reach the source's signal method through
    // SignalStreamDispatch.
    AddType(GUID_QDUniversalStream, [this](IKNStream* H, PDataTypeID D, IKNNotifyOperation* O, TKNNotifyState S) {
        return UniversalDispatch(H, D, O, S);
    });
}

// The delivery and the QueryInterface identity are added together, so a sink answers exactly the
// types it delivers beyond its base ones.
void TQDKNSinkPin::AddSignalType(const Guid& AType)
{
    AddType(AType, [this](IKNStream* H, PDataTypeID D, IKNNotifyOperation* O, TKNNotifyState S) {
        return UniversalDispatch(H, D, O, S);
    });
    AddInterface(AType);
}

TKNNotifyResult TQDKNSinkPin::MasterPump(Persistent* APump) { return Send<TKNMasterPumpOperation>(*this, APump); }

TKNNotifyResult TQDKNSinkPin::UniversalDispatch(IKNStream* Handler, PDataTypeID DataTypeID,
                                                IKNNotifyOperation* Operation, TKNNotifyState State)
{
    // this is passed as Sender, which SignalStreamDispatch ignores.
    return SignalStreamDispatch(this, Handler, DataTypeID, Operation, State);
}

TQDKNIntegerSinkPin::TQDKNIntegerSinkPin(Component* AOwner, IKNLock* ALock, TQDOperationEvent AOnOperation)
    : TQDKNSinkPin(AOwner, ALock, std::move(AOnOperation))
{
    AddSignalType(GUID_QDIntegerArray);
}

TQDKNRealSinkPin::TQDKNRealSinkPin(Component* AOwner, IKNLock* ALock, TQDOperationEvent AOnOperation)
    : TQDKNSinkPin(AOwner, ALock, std::move(AOnOperation))
{
    AddSignalType(GUID_QDRealArray);
}

TQDKNComboRealSinkPin::TQDKNComboRealSinkPin(Component* AOwner, IKNLock* ALock, TQDOperationEvent AOnOperation)
    : TQDKNRealSinkPin(AOwner, ALock, std::move(AOnOperation))
{
    // These come on top of the real array type added by TQDKNRealSinkPin's constructor; each
    // derived sink keeps every type its bases added.
    AddSignalType(GUID_KNFloat);
    AddSignalType(GUID_KNReal);
}

TQDKNComboRealIntSinkPin::TQDKNComboRealIntSinkPin(Component* AOwner, IKNLock* ALock, TQDOperationEvent AOnOperation)
    : TQDKNComboRealSinkPin(AOwner, ALock, std::move(AOnOperation))
{
    // With the base types, this pin answers real arrays, float, real, integer arrays and integer.
    AddSignalType(GUID_QDIntegerArray);
    AddSignalType(GUID_KNInteger);
}

TQDKNComboRealIntMatrixSinkPin::TQDKNComboRealIntMatrixSinkPin(Component* AOwner, IKNLock* ALock,
                                                               TQDOperationEvent AOnOperation)
    : TQDKNComboRealIntSinkPin(AOwner, ALock, std::move(AOnOperation))
{
    // This inherits the five types of TQDKNComboRealIntSinkPin and adds the matrix.
    AddSignalType(GUID_QDRealMatrix);
}

TQDKNComplexSinkPin::TQDKNComplexSinkPin(Component* AOwner, IKNLock* ALock, TQDOperationEvent AOnOperation)
    : TQDKNSinkPin(AOwner, ALock, std::move(AOnOperation))
{
    AddSignalType(GUID_QDComplexArray);
}

// ---- Buffer-type registry and start-up --------------------------------------------------------

void RegisterBufferType(const Guid& AID, std::int32_t ASampleSize, TQDKNCreateBufferFunction ACreateFunction,
                        TQDKNUpdateBufferFunction AUpdateFunction)
{
    // Linear search by ID. Re-registering an ID replaces its two functions but keeps the
    // SampleSize from its first registration.
    for (auto& e : BufferTypes())
        if (e.ID == AID) {
            e.CreateFunction = ACreateFunction;
            e.UpdateFunction = AUpdateFunction;
            return;
        }
    BufferTypes().push_back({AID, ASampleSize, ACreateFunction, AUpdateFunction});
}

// Returns by value, so callers iterate a snapshot that later registrations do not change.
std::vector<TQDKNStreamTypeEntry> QDBufferTypes() { return BufferTypes(); }

void QDStreamTypesInitialization()
{
    static std::once_flag once;
    // KNStdTypesInitialization runs first because the converters below start from standard types
    // such as GUID_KNInteger, GUID_KNReal and GUID_KNDateTime.
    std::call_once(once, [] {
        KNStdTypesInitialization();
        const std::pair<Guid, const char*> names[] = {
            {GUID_QDBinaryArray, "QD binary array"},
            {GUID_QDRealArray, "QD real array"},
            {GUID_QDIntegerArray, "QD integer array"},
            {GUID_QDComplexArray, "QD complex array"},
            {GUID_QDUniversalStream, "QD Universal stream"},
            {GUID_QDGenericStream, "QD Generic stream"},
            {GUID_QDPairedBuffersStream, "QD Paired Buffers stream"},
            {GUID_QDString, "QD String"},
            {GUID_QDRealMatrix, "QD Real Matrix"},
            {GUID_QDUserControlStream, "User control stream"},
        };
        for (const auto& [id, name] : names)
            RegisterStreamTypeName(id, name);
        // The universal and user control streams get names only. They have no registered
        // dispatcher; pins deliver the universal type through their own AddType entries.
        for (const Guid& id : {GUID_QDBinaryArray, GUID_QDRealArray, GUID_QDIntegerArray, GUID_QDComplexArray,
                               GUID_QDString, GUID_QDGenericStream, GUID_QDPairedBuffersStream, GUID_QDRealMatrix})
            RegisterStreamTypeDispatcher(id, SignalStreamDispatch);
        // SampleSize is bytes per element, so for example 256 complex elements at 16 bytes take
        // 4096 bytes. The generic stream is registered first, so QDBufferTypes lists it first.
        RegisterBufferType(GUID_QDGenericStream, 1, CreateBufferOf<TQDBlockBuffer>, UpdateNothing);
        RegisterBufferType(GUID_QDBinaryArray, 1, CreateBufferOf<TQDBlockBuffer>, UpdateNothing);
        RegisterBufferType(GUID_QDRealArray, 8, CreateBufferOf<TQDRealBuffer>, UpdateNothing);
        RegisterBufferType(GUID_QDIntegerArray, 4, CreateBufferOf<TQDIntegerBuffer>, UpdateNothing);
        RegisterBufferType(GUID_QDComplexArray, 16, CreateBufferOf<TQDComplexBuffer>, UpdateNothing);
        using C = TKNFormatConverter;
        // Each call names the source type, then the target type. There are three converters to
        // binary arrays, one from integer to real arrays, three to QD strings and one to the real
        // matrix.
        RegisterFormatConverter(GUID_QDIntegerArray, GUID_QDBinaryArray,
                                C::CreateConverterOf<TQDKNIntToBinaryFormatConverter>);
        RegisterFormatConverter(GUID_QDRealArray, GUID_QDBinaryArray,
                                C::CreateConverterOf<TQDKNRealToBinaryFormatConverter>);
        RegisterFormatConverter(GUID_QDComplexArray, GUID_QDBinaryArray,
                                C::CreateConverterOf<TQDKNComplexToBinaryFormatConverter>);
        RegisterFormatConverter(GUID_QDIntegerArray, GUID_QDRealArray,
                                C::CreateConverterOf<TQDKNIntToRealFormatConverter>);
        RegisterFormatConverter(GUID_KNDateTime, GUID_QDString, C::CreateConverterOf<TQDKNTimeToStringFormatConverter>);
        RegisterFormatConverter(GUID_KNInteger, GUID_QDString,
                                C::CreateConverterOf<TQDKNIntegerToStringFormatConverter>);
        RegisterFormatConverter(GUID_KNReal, GUID_QDString, C::CreateConverterOf<TQDKNRealToStringFormatConverter>);
        RegisterFormatConverter(GUID_QDRealArray, GUID_QDRealMatrix,
                                C::CreateConverterOf<TQDKNRealToRealMatrixFormatConverter>);
    });
}
