/*
 * Supplies the standard typed value pins and the converters between their types: sinks that store
 * or report what reaches them, sources that push a value to each linked receiver, and state pins
 * that both send and take a value. Each pin lists its stream types with AddType, giving for each a
 * delivery routine. The framework calls that routine once per receiver. The routine serves the
 * first type the receiver answers to, and either builds a fresh operation from the pin's stored
 * value for a link just made or passes on (or narrows) the operation being sent. Setters store
 * atomically and send only on a change; the Submit methods store and send without that check (one
 * of them only while connected). Converters pair a sink with a source inside a TKNFormatConverter,
 * the sink's change event driving the source, and KNStdTypesInitialization registers type names,
 * the data-stream dispatcher and the converter factories once at start-up.
 */
#include "framework/streams/KNStdTypes.h"

#include <cmath>
#include <mutex>

#include "framework/pins/KNPinsInternal.h"

using namespace kv::platform;

namespace {

// Registered at start-up as the dispatcher of IKNDataStream streams. The pin argument is not used,
// since the receiver is reached through Handler alone.
TKNNotifyResult DataStreamDispatch(TKNBasicPin*, IKNStream* Handler, PDataTypeID DataTypeID,
                                   IKNNotifyOperation* Operation, TKNNotifyState State)
{
    return KNDispatchData(Handler, DataTypeID, Operation, State);
}

// The AConvert of DeliverAs for types that need no conversion: returning null makes DeliverAs pass
// the original operation on as it is.
TKNOperationRef Unchanged(TKNNotifyOperation&) { return nullptr; }

// One receiver type of a typed delivery. When the receiver has AType: the
// pin's event, when set, answers; a link just made gets ANewLink(); any
// other operation goes as AConvert makes it (unchanged when that gives
// nothing). False when the receiver does not have AType.
template <class NewLink, class Convert>
bool DeliverAs(IKNStream* Handler, const Guid& AType, PDataTypeID DataTypeID, IKNNotifyOperation* Operation,
               TKNNotifyState State, const TKNPinNotificationEvent& AEvent, NewLink ANewLink, Convert AConvert,
               TKNNotifyResult& AResult)
{
    // Returning false here is what lets callers chain DeliverAs calls with ||, so each receiver is
    // served by the first type in the chain that it answers to.
    TKNBasicPin* pin = Handler->StreamPin();
    if (!pin->QueryInterface(AType))
        return false;
    auto* data = dynamic_cast<IKNDataStream*>(pin);
    // A receiver that has the type but no data interface still counts as served, with result 0, so
    // later types in a chain are not tried for it.
    AResult = 0;
    if (!data)
        return true;
    if (AEvent) {
        // The event is given the receiver's data interface, and its result replaces the delivery
        // altogether: neither the new-link operation nor the converted one is sent.
        AResult = AEvent(data, DataTypeID, Operation, State);
    } else if (State & nsNewLink) {
        // A fresh link gets an operation built from the source's current stored value rather than
        // the one in flight, so a new receiver starts with the present state.
        TKNOperationRef op = ANewLink();
        AResult = data->DispatchData(DataTypeID, op.get(), State);
    } else {
        // Instance() is the concrete operation behind the interface. A converted operation, when
        // there is one, lives in op until the receiver's DispatchData returns.
        TKNOperationRef op = AConvert(*Operation->Instance());
        AResult = data->DispatchData(DataTypeID, op ? op.get() : Operation, State);
    }
    return true;
}

// The first two receiver types every real-valued source tries, in this
// order: a real receiver gets the value, a float receiver its 32-bit form.
// False when the receiver has neither (the source then tries its others).
bool DeliverRealOrFloat(IKNStream* Handler, PDataTypeID DataTypeID, IKNNotifyOperation* Operation, TKNNotifyState State,
                        const TKNPinNotificationEvent& AEvent, double AValue, TKNNotifyResult& AResult)
{
    // The || stops at the first type the receiver has, so a receiver taking both real and float
    // gets the real form. Example: with AValue 0.1, a float-only receiver is sent 0.1f on a new
    // link, and an in-flight real operation is narrowed the same way; any other operation reaches
    // it unchanged.
    return DeliverAs(
               Handler, GUID_KNReal, DataTypeID, Operation, State, AEvent,
               [&] { return KNMakeOperation<TKNSuppliedRealOperation>(AValue); }, Unchanged, AResult) ||
           DeliverAs(
               Handler, GUID_KNFloat, DataTypeID, Operation, State, AEvent,
               [&] { return KNMakeOperation<TKNSuppliedSingleOperation>(static_cast<float>(AValue)); },
               [](TKNNotifyOperation& op) -> TKNOperationRef {
                   if (auto* real = op.As<TKNSuppliedRealOperation>())
                       return KNMakeOperation<TKNSuppliedSingleOperation>(static_cast<float>(real->Value));
                   return nullptr;
               },
               AResult);
}

// Stores AValue into AField; true when it differed.
template <class T>
bool Exchanged(std::atomic<T>& AField, T AValue)
{
    // exchange returns the old value, so the store and the test are one atomic step: of two
    // threads setting the same new value, only one sees a change. For floating types a NaN never
    // equals itself, so storing NaN always counts as a change.
    return AField.exchange(AValue) != AValue;
}

template <class Op, class... Args>
void Send(TKNPin& APin, Args&&... AArgs)
{
    // op keeps the operation alive for the length of Notify, through which the pin hands it to its
    // links.
    auto op = KNMakeOperation<Op>(std::forward<Args>(AArgs)...);
    APin.Notify(op.get());
}

// Milliseconds per day (24 × 60 × 60 × 1000). TDateTime spans are in days here, so multiplying by
// this turns them into milliseconds for rounding.
constexpr long double kMsPerDay = 86400000.0L;

// A namespace-scope object whose constructor registers the standard types during static
// initialisation. The once-flag in KNStdTypesInitialization makes any later explicit call do
// nothing.
struct StdTypesStartup {
    StdTypesStartup() { KNStdTypesInitialization(); }
} gStdTypesStartup;

}  // namespace

TKNNotifyResult KNDispatchData(IKNStream* Handler, PDataTypeID DataTypeID, IKNNotifyOperation* Operation,
                               TKNNotifyState State)
{
    // A null handler, or a receiver pin without IKNDataStream, gets nothing and yields 0. The
    // dynamic_cast also yields 0 when QueryInterface answers but the pin object is not an
    // IKNDataStream.
    if (!Handler)
        return 0;
    TKNBasicPin* pin = Handler->StreamPin();
    if (!pin->QueryInterface(IKNDataStream::IID))
        return 0;
    auto* data = dynamic_cast<IKNDataStream*>(pin);
    return data ? data->DispatchData(DataTypeID, Operation, State) : TKNNotifyResult(0);
}

// ---- Typed sink pins ----------------------------------------------------------------------

KV_SIMPLE_CLASS(TKNTypedSinkPin, TKNSinkPin)

TKNTypedSinkPin::TKNTypedSinkPin(Component* AOwner, IKNLock* AOwnerLock, std::vector<Guid> ATypes, void* ACustomData)
    : TKNTypedPinT<TKNSinkPin>(AOwner, AOwnerLock, ATypes)
{
    FCustomData = ACustomData;
    // Upstream sends go to the source's value interface.
    for (const Guid& type : ATypes)
        AddType(type, [](IKNStream* Handler, PDataTypeID DataTypeID, IKNNotifyOperation* Operation,
                         TKNNotifyState State) { return KNDispatchData(Handler, DataTypeID, Operation, State); });
}

// Data type and state are ignored: every operation a sink gets goes to Receive. The Receive
// methods below act on the kinds of operation they know and ignore the rest.
TKNNotifyResult TKNTypedSinkPin::DispatchData(PDataTypeID, IKNNotifyOperation* Operation, TKNNotifyState)
{
    Receive(*Operation->Instance());
    return 0;
}

KV_SIMPLE_CLASS(TKNClockSinkPin, TKNTypedSinkPin)

TKNClockSinkPin::TKNClockSinkPin(Component* AOwner, IKNLock* AOwnerLock, void* ACustomData)
    : TKNTypedSinkPin(AOwner, AOwnerLock, {GUID_KNClock}, ACustomData)
{
}

TKNNotifyResult TKNClockSinkPin::DispatchData(PDataTypeID DataTypeID, IKNNotifyOperation* Operation,
                                              TKNNotifyState State)
{
    // Clock sinks bypass Receive. The general event sees every operation, and FOnClock fires after
    // it, only for a clock operation.
    if (FOnPinNotificationEvent)
        FOnPinNotificationEvent(this, DataTypeID, Operation, State);
    if (FOnClock && Operation->Instance()->Is<TKNClockOperation>())
        FOnClock(this);
    return 0;
}

KV_SIMPLE_CLASS(TKNFloatSinkPin, TKNTypedSinkPin)
KV_SIMPLE_CLASS(TKNBoolSinkPin, TKNTypedSinkPin)
KV_SIMPLE_CLASS(TKNInt64SinkPin, TKNTypedSinkPin)
KV_SIMPLE_CLASS(TKNDateTimeSinkPin, TKNTypedSinkPin)
KV_SIMPLE_CLASS(TKNRealSinkPin, TKNTypedSinkPin)
KV_SIMPLE_CLASS(TKNIntegerSinkPin, TKNTypedSinkPin)
KV_SIMPLE_CLASS(TKNStringSinkPin, TKNTypedSinkPin)
KV_SIMPLE_CLASS(TKNIntAndRangedSinkPin, TKNTypedSinkPin)
KV_SIMPLE_CLASS(TKNInt64AndRangedSinkPin, TKNTypedSinkPin)

TKNFloatSinkPin::TKNFloatSinkPin(Component* AOwner, IKNLock* AOwnerLock, void* ACustomData)
    : TKNValueSinkPinT(AOwner, AOwnerLock, {GUID_KNFloat}, ACustomData)
{
}

TKNBoolSinkPin::TKNBoolSinkPin(Component* AOwner, IKNLock* AOwnerLock, void* ACustomData)
    : TKNValueSinkPinT(AOwner, AOwnerLock, {GUID_KNBoolean}, ACustomData)
{
}

TKNInt64SinkPin::TKNInt64SinkPin(Component* AOwner, IKNLock* AOwnerLock, void* ACustomData)
    : TKNValueSinkPinT(AOwner, AOwnerLock, {GUID_KNInt64}, ACustomData)
{
}

TKNDateTimeSinkPin::TKNDateTimeSinkPin(Component* AOwner, IKNLock* AOwnerLock, void* ACustomData)
    : TKNValueSinkPinT(AOwner, AOwnerLock, {GUID_KNDateTime}, ACustomData)
{
}

// Takes real and float links. Receive widens a float to double, so either kind of source feeds the
// same stored value.
TKNRealSinkPin::TKNRealSinkPin(Component* AOwner, IKNLock* AOwnerLock, void* ACustomData)
    : TKNValueSinkPinT(AOwner, AOwnerLock, {GUID_KNReal, GUID_KNFloat}, ACustomData)
{
}

void TKNRealSinkPin::Receive(TKNNotifyOperation& AOperation)
{
    // Any other operation, such as a range, is ignored here.
    if (auto* real = AOperation.As<TKNSuppliedRealOperation>())
        Store(real->Value);
    else if (auto* single = AOperation.As<TKNSuppliedSingleOperation>())
        Store(static_cast<double>(single->Value));
}

TKNIntegerSinkPin::TKNIntegerSinkPin(Component* AOwner, IKNLock* AOwnerLock, void* ACustomData)
    : TKNTypedSinkPin(AOwner, AOwnerLock, {GUID_KNInteger}, ACustomData)
{
}

TKNStringSinkPin::TKNStringSinkPin(Component* AOwner, IKNLock* AOwnerLock, void* ACustomData)
    : TKNTypedSinkPin(AOwner, AOwnerLock, {GUID_KNString}, ACustomData)
{
}

void TKNStringSinkPin::Receive(TKNNotifyOperation& AOperation)
{
    // Stores the text before firing the event, so a handler that reads the pin sees the new text.
    // Non-string operations are ignored.
    if (auto* op = AOperation.As<TKNSuppliedStringOperation>()) {
        FValue.Store(op->Value);
        if (FOnDataChange)
            FOnDataChange(this, op->Value);
    }
}

TKNIntAndRangedSinkPin::TKNIntAndRangedSinkPin(Component* AOwner, IKNLock* AOwnerLock, void* ACustomData)
    : TKNTypedSinkPin(AOwner, AOwnerLock, {GUID_KNRangedInteger, GUID_KNInteger}, ACustomData)
{
}

void TKNIntAndRangedSinkPin::Receive(TKNNotifyOperation& AOperation)
{
    // Only a range operation is acted on here: it replaces both bounds and then reports them. A
    // plain integer value is not handled by this Receive.
    if (auto* op = AOperation.As<TKNSuppliedIntRangeOperation>()) {
        FMin.store(op->Min);
        FMax.store(op->Max);
        if (FOnRangeChange)
            FOnRangeChange(this, op->Min, op->Max);
    }
}

TKNInt64AndRangedSinkPin::TKNInt64AndRangedSinkPin(Component* AOwner, IKNLock* AOwnerLock, void* ACustomData)
    : TKNTypedSinkPin(AOwner, AOwnerLock, {GUID_KNRangedInt64, GUID_KNInt64}, ACustomData)
{
}

void TKNInt64AndRangedSinkPin::Receive(TKNNotifyOperation& AOperation)
{
    // A value-range operation brings all three numbers and reports ARangesFilled true. A plain
    // 64-bit value keeps the stored bounds and reports false. Example: after (5, 0, 10), a plain 7
    // reports (7, 0, 10, false).
    if (auto* ranged = AOperation.As<TKNSuppliedInt64ValueRangeOperation>()) {
        FValue.store(ranged->Value);
        FMin.store(ranged->Min);
        FMax.store(ranged->Max);
        if (FOnDataChange)
            FOnDataChange(this, ranged->Value, ranged->Min, ranged->Max, true);
    } else if (auto* op = AOperation.As<TKNSuppliedInt64Operation>()) {
        FValue.store(op->Value);
        if (FOnDataChange)
            FOnDataChange(this, op->Value, FMin.load(), FMax.load(), false);
    }
}

// ---- Typed source pins ------------------------------------------------------------------------

KV_SIMPLE_CLASS(TKNClockSourcePin, TKNSourcePin)
KV_SIMPLE_CLASS(TKNFloatSourcePin, TKNClockSourcePin)
KV_SIMPLE_CLASS(TKNRealSourcePin, TKNClockSourcePin)
KV_SIMPLE_CLASS(TKNRealRangedSourcePin, TKNClockSourcePin)

TKNClockSourcePin::TKNClockSourcePin(Component* AOwner, IKNLock* AOwnerLock)
    : TKNTypedPinT<TKNSourcePin>(AOwner, AOwnerLock, {GUID_KNClock})
{
    // The clock entry names TKNClockSourcePin::Deliver explicitly, so clock links keep the clock
    // check even on a derived source that has a Deliver of its own.
    AddType(GUID_KNClock,
            [this](IKNStream* Handler, PDataTypeID DataTypeID, IKNNotifyOperation* Operation, TKNNotifyState State) {
                return TKNClockSourcePin::Deliver(Handler, DataTypeID, Operation, State);
            });
}

void TKNClockSourcePin::AddTypedType(const Guid& AType)
{
    // Unlike the clock entry, this calls Deliver unqualified, through this, when the operation
    // goes out; a derived source that overrides Deliver serves these types through its own
    // routine.
    AddType(AType, [this](IKNStream* Handler, PDataTypeID DataTypeID, IKNNotifyOperation* Operation,
                          TKNNotifyState State) { return Deliver(Handler, DataTypeID, Operation, State); });
}

// Sends one clock operation on every call; there is no stored value to compare against.
void TKNClockSourcePin::Clock() { Send<TKNClockOperation>(*this); }

TKNNotifyResult TKNClockSourcePin::Deliver(IKNStream* Handler, PDataTypeID DataTypeID, IKNNotifyOperation* Operation,
                                           TKNNotifyState State)
{
    // Only receivers that answer to the clock type get the operation, and it goes to them
    // unchanged through their data interface.
    if (!Handler->StreamPin()->QueryInterface(GUID_KNClock))
        return 0;
    return KNDispatchData(Handler, DataTypeID, Operation, State);
}

TKNNotifyResult TKNClockSourcePin::DispatchData(PDataTypeID DataTypeID, IKNNotifyOperation* Operation,
                                                TKNNotifyState State)
{
    // A source receives only what its receivers send back upstream. Without an event, that is
    // dropped with result 0.
    return TKNClockSourcePin::FPinNotificationEvent
               ? TKNClockSourcePin::FPinNotificationEvent(this, DataTypeID, Operation, State)
               : TKNNotifyResult(0);
}

TKNFloatSourcePin::TKNFloatSourcePin(Component* AOwner, IKNLock* AOwnerLock) : TKNClockSourcePin(AOwner, AOwnerLock)
{
    FReceived.push_back(GUID_KNFloat);
    AddTypedType(GUID_KNFloat);
}

void TKNFloatSourcePin::SetValue(float AValue)
{
    // Example: setting 1.5 twice sends one operation, since the second exchange finds 1.5 already
    // stored.
    if (Exchanged(FValue, AValue))
        Send<TKNSuppliedSingleOperation>(*this, AValue);
}

TKNNotifyResult TKNFloatSourcePin::Deliver(IKNStream* Handler, PDataTypeID DataTypeID, IKNNotifyOperation* Operation,
                                           TKNNotifyState State)
{
    TKNNotifyResult result = 0;
    // The return of DeliverAs is not needed: a receiver without the float type leaves result at 0.
    DeliverAs(
        Handler, GUID_KNFloat, DataTypeID, Operation, State, FPinNotificationEvent,
        [this] { return KNMakeOperation<TKNSuppliedSingleOperation>(FValue.load()); }, Unchanged, result);
    return result;
}

// The real sources also feed float inputs (their delivery narrows the
// value); the real type comes last, so a sink that takes both gets reals.
TKNRealSourcePin::TKNRealSourcePin(Component* AOwner, IKNLock* AOwnerLock) : TKNClockSourcePin(AOwner, AOwnerLock)
{
    for (const Guid& type : {GUID_KNFloat, GUID_KNReal}) {
        FReceived.push_back(type);
        AddTypedType(type);
    }
}

void TKNRealSourcePin::SetValue(double AValue)
{
    // Sends only on a change. SubmitReal below stores and sends every time, so a repeated value
    // still reaches the links.
    if (Exchanged(FValue, AValue))
        Send<TKNSuppliedRealOperation>(*this, AValue);
}

void TKNRealSourcePin::SubmitReal(double AValue)
{
    FValue.store(AValue);
    Send<TKNSuppliedRealOperation>(*this, AValue);
}

TKNNotifyResult TKNRealSourcePin::Deliver(IKNStream* Handler, PDataTypeID DataTypeID, IKNNotifyOperation* Operation,
                                          TKNNotifyState State)
{
    TKNNotifyResult result = 0;
    // FValue is read once per receiver here, so a new link gets whatever value is stored at the
    // moment of its delivery.
    DeliverRealOrFloat(Handler, DataTypeID, Operation, State, FPinNotificationEvent, FValue.load(), result);
    return result;
}

TKNRealRangedSourcePin::TKNRealRangedSourcePin(Component* AOwner, IKNLock* AOwnerLock)
    : TKNClockSourcePin(AOwner, AOwnerLock)
{
    for (const Guid& type : {GUID_KNFloat, GUID_KNReal, GUID_KNRangedReal}) {
        FReceived.push_back(type);
        AddTypedType(type);
    }
}

void TKNRealRangedSourcePin::SetValue(double AValue)
{
    // A value change carries the current bounds with it, so receivers get value and range
    // together. Bound changes below send only the range.
    if (Exchanged(FValue, AValue))
        Send<TKNSuppliedRealValueRangeOperation>(*this, AValue, FMin.load(), FMax.load());
}

void TKNRealRangedSourcePin::SetMin(double AValue)
{
    // Example: with range 0..10, SetMin(2) sends the range (2, 10), and the value is not resent.
    if (Exchanged(FMin, AValue))
        Send<TKNSuppliedRealRangeOperation>(*this, AValue, FMax.load());
}

void TKNRealRangedSourcePin::SetMax(double AValue)
{
    if (Exchanged(FMax, AValue))
        Send<TKNSuppliedRealRangeOperation>(*this, FMin.load(), AValue);
}

void TKNRealRangedSourcePin::StoreValueRange(double AValue, double AMin, double AMax)
{
    // Three independent values (no reader takes them as one): plain
    // release stores, not the full fences of sequentially consistent ones.
    FValue.store(AValue, std::memory_order_release);
    FMin.store(AMin, std::memory_order_release);
    FMax.store(AMax, std::memory_order_release);
}

void TKNRealRangedSourcePin::SubmitValueRange(double AValue, double AMin, double AMax)
{
    StoreValueRange(AValue, AMin, AMax);
    // A sink that connects later is served the stored values on connect.
    if (IsConnected())
        Send<TKNSuppliedRealValueRangeOperation>(*this, AValue, AMin, AMax);
}

void TKNRealRangedSourcePin::SubmitRange(double AMin, double AMax)
{
    // Unlike SetMin and SetMax, this always sends. It stores both bounds before sending and leaves
    // the value as it is.
    FMin.store(AMin);
    FMax.store(AMax);
    Send<TKNSuppliedRealRangeOperation>(*this, AMin, AMax);
}

TKNNotifyResult TKNRealRangedSourcePin::Deliver(IKNStream* Handler, PDataTypeID DataTypeID,
                                                IKNNotifyOperation* Operation, TKNNotifyState State)
{
    TKNNotifyResult result = 0;
    // Real and float come first, so a receiver taking both real and ranged real gets the plain
    // real form on a new link. Only a receiver with neither reaches the ranged type, whose new
    // link gets value and bounds in one operation.
    if (DeliverRealOrFloat(Handler, DataTypeID, Operation, State, FPinNotificationEvent, FValue.load(), result))
        return result;
    DeliverAs(
        Handler, GUID_KNRangedReal, DataTypeID, Operation, State, FPinNotificationEvent,
        [this] { return KNMakeOperation<TKNSuppliedRealValueRangeOperation>(FValue.load(), FMin.load(), FMax.load()); },
        Unchanged, result);
    return result;
}

// ---- Typed state pins -------------------------------------------------------------------------------

KV_SIMPLE_CLASS(TKNTypedStatePin, TKNStatePin)
KV_SIMPLE_CLASS(TKNBoolStatePin, TKNTypedStatePin)
KV_SIMPLE_CLASS(TKNInt64TimeRangedStatePin, TKNTypedStatePin)

TKNTypedStatePin::TKNTypedStatePin(Component* AOwner, IKNLock* AOwnerLock, std::vector<Guid> ATypes, void* ACustomData)
    : TKNTypedPinT<TKNStatePin>(AOwner, AOwnerLock, ATypes)
{
    FCustomData = ACustomData;
    // Each listed type is served by Deliver, reached through this at the time of sending, which
    // picks among the receiver's types.
    for (const Guid& type : ATypes)
        AddType(type, [this](IKNStream* Handler, PDataTypeID DataTypeID, IKNNotifyOperation* Operation,
                             TKNNotifyState State) { return Deliver(Handler, DataTypeID, Operation, State); });
}

TKNBoolStatePin::TKNBoolStatePin(Component* AOwner, IKNLock* AOwnerLock, void* ACustomData)
    : TKNTypedStatePin(AOwner, AOwnerLock, {GUID_KNBoolean}, ACustomData)
{
}

void TKNBoolStatePin::SetValue(bool AValue)
{
    if (Exchanged(FValue, AValue))
        Send<TKNSuppliedBoolOperation>(*this, AValue);
}

TKNNotifyResult TKNBoolStatePin::DispatchData(PDataTypeID, IKNNotifyOperation* Operation, TKNNotifyState)
{
    // An operation arriving from the group updates the stored value and reports it. Any other
    // operation is ignored.
    if (auto* op = Operation->Instance()->As<TKNSuppliedBoolOperation>()) {
        FValue.store(op->Value);
        if (FOnDataChange)
            FOnDataChange(this, op->Value);
    }
    return 0;
}

TKNNotifyResult TKNBoolStatePin::Deliver(IKNStream* Handler, PDataTypeID DataTypeID, IKNNotifyOperation* Operation,
                                         TKNNotifyState State)
{
    // An outgoing bool operation also updates this pin's own value, so what a later new link
    // receives matches what was last sent through it.
    if (auto* op = Operation->Instance()->As<TKNSuppliedBoolOperation>())
        FValue.store(op->Value);
    TKNNotifyResult result = 0;
    DeliverAs(
        Handler, GUID_KNBoolean, DataTypeID, Operation, State, FPinNotificationEvent,
        [this] { return KNMakeOperation<TKNSuppliedBoolOperation>(FValue.load()); }, Unchanged, result);
    return result;
}

TKNInt64TimeRangedStatePin::TKNInt64TimeRangedStatePin(Component* AOwner, IKNLock* AOwnerLock, void* ACustomData)
    : TKNTypedStatePin(AOwner, AOwnerLock, {GUID_KNDateTime, GUID_KNRangedDateTime, GUID_KNInt64, GUID_KNRangedInt64},
                       ACustomData)
{
}

TDateTime TKNInt64TimeRangedStatePin::GetPositionTime() const
{
    const std::int64_t value = FValue.load(), min = FMin.load(), max = FMax.load();
    const long double minTime = FMinTime.load(), maxTime = FMaxTime.load();
    long double offset = 0;
    // The value is placed on the time span in proportion to its place in [min, max], and the
    // offset is rounded to whole milliseconds. Example: min 0, max 100, value 25, times 1.0 to 2.0
    // days gives offset 1 × 86400000 × 25 / 100 = 21600000 ms and result (86400000 + 21600000) /
    // 86400000 = 1.25. With max equal to min the offset stays 0 and the result is the start time.
    if (max != min)
        offset = std::nearbyint((maxTime - minTime) * kMsPerDay *
                                (static_cast<long double>(value) - static_cast<long double>(min)) /
                                (static_cast<long double>(max) - static_cast<long double>(min)));
    return static_cast<TDateTime>((minTime * kMsPerDay + offset) / kMsPerDay);
}

void TKNInt64TimeRangedStatePin::SubmitValueRange(std::int64_t AValue, std::int64_t AMin, std::int64_t AMax,
                                                  TDateTime AMinTime, TDateTime AMaxTime)
{
    FValue.store(AValue);
    FMin.store(AMin);
    FMax.store(AMax);
    FMinTime.store(AMinTime);
    FMaxTime.store(AMaxTime);
    // Two operations always go out, in this order: the 64-bit value range, then the same position
    // as a date-time value range. That way both integer and date-time receivers hear of each
    // submission.
    Send<TKNSuppliedInt64ValueRangeOperation>(*this, AValue, AMin, AMax);
    Send<TKNSuppliedDateTimeValueRangeOperation>(*this, GetPositionTime(), AMinTime, AMaxTime);
}

void TKNInt64TimeRangedStatePin::SubmitRange(std::int64_t AMin, std::int64_t AMax, TDateTime AMinTime,
                                             TDateTime AMaxTime)
{
    // The value is kept, so its time position from GetPositionTime shifts when bounds or times
    // change. Receivers are sent only the two ranges here, not a new position.
    FMin.store(AMin);
    FMax.store(AMax);
    FMinTime.store(AMinTime);
    FMaxTime.store(AMaxTime);
    // The integer range operation carries 32 bits: the low halves go.
    Send<TKNSuppliedIntRangeOperation>(*this, static_cast<std::int32_t>(static_cast<std::uint32_t>(AMin)),
                                       static_cast<std::int32_t>(static_cast<std::uint32_t>(AMax)));
    Send<TKNSuppliedDateTimeRangeOperation>(*this, AMinTime, AMaxTime);
}

void TKNInt64TimeRangedStatePin::ResendValueRange()
{
    // Resends both value-range operations from the stored fields, each of them read once.
    SubmitValueRange(FValue.load(), FMin.load(), FMax.load(), FMinTime.load(), FMaxTime.load());
}

void TKNInt64TimeRangedStatePin::SetValue(std::int64_t AValue)
{
    // Every setter sends the whole value range and date-time range on a change, not just the field
    // that changed. Example: SetMin(10) with value 25 and max 100 sends (25, 10, 100) and its
    // date-time form.
    if (Exchanged(FValue, AValue))
        ResendValueRange();
}

void TKNInt64TimeRangedStatePin::SetMin(std::int64_t AValue)
{
    if (Exchanged(FMin, AValue))
        ResendValueRange();
}

void TKNInt64TimeRangedStatePin::SetMax(std::int64_t AValue)
{
    if (Exchanged(FMax, AValue))
        ResendValueRange();
}

void TKNInt64TimeRangedStatePin::SetMinTime(TDateTime AValue)
{
    if (Exchanged(FMinTime, AValue))
        ResendValueRange();
}

void TKNInt64TimeRangedStatePin::SetMaxTime(TDateTime AValue)
{
    if (Exchanged(FMaxTime, AValue))
        ResendValueRange();
}

TKNNotifyResult TKNInt64TimeRangedStatePin::DispatchData(PDataTypeID, IKNNotifyOperation* Operation, TKNNotifyState)
{
    // Same handling as the 64-bit ranged sink, with the stored times also passed to the event.
    // Arriving operations never change the times here.
    TKNNotifyOperation* op = Operation->Instance();
    if (auto* ranged = op->As<TKNSuppliedInt64ValueRangeOperation>()) {
        FValue.store(ranged->Value);
        FMin.store(ranged->Min);
        FMax.store(ranged->Max);
        if (FOnDataChange)
            FOnDataChange(this, ranged->Value, ranged->Min, ranged->Max, FMinTime.load(), FMaxTime.load(), true);
    } else if (auto* value = op->As<TKNSuppliedInt64Operation>()) {
        FValue.store(value->Value);
        if (FOnDataChange)
            FOnDataChange(this, value->Value, FMin.load(), FMax.load(), FMinTime.load(), FMaxTime.load(), false);
    }
    return 0;
}

TKNNotifyResult TKNInt64TimeRangedStatePin::Deliver(IKNStream* Handler, PDataTypeID DataTypeID,
                                                    IKNNotifyOperation* Operation, TKNNotifyState State)
{
    TKNNotifyResult result = 0;
    auto valueRange = [this] {
        return KNMakeOperation<TKNSuppliedInt64ValueRangeOperation>(FValue.load(), FMin.load(), FMax.load());
    };
    // An empty event is passed, so FPinNotificationEvent plays no part in this pin's deliveries.
    // Each receiver gets the first of the four types it takes.
    const TKNPinNotificationEvent none;
    // Plain and ranged 64-bit receivers both get the value-range operation on a new link.
    // Date-time receivers get the position from GetPositionTime, and the ranged ones get both
    // times with it.
    DeliverAs(Handler, GUID_KNInt64, DataTypeID, Operation, State, none, valueRange, Unchanged, result) ||
        DeliverAs(Handler, GUID_KNRangedInt64, DataTypeID, Operation, State, none, valueRange, Unchanged, result) ||
        DeliverAs(
            Handler, GUID_KNDateTime, DataTypeID, Operation, State, none,
            [this] { return KNMakeOperation<TKNSuppliedDateTimeOperation>(GetPositionTime()); }, Unchanged, result) ||
        DeliverAs(
            Handler, GUID_KNRangedDateTime, DataTypeID, Operation, State, none,
            [this] {
                return KNMakeOperation<TKNSuppliedDateTimeValueRangeOperation>(GetPositionTime(), FMinTime.load(),
                                                                               FMaxTime.load());
            },
            Unchanged, result);
    return result;
}

// ---- Standard converters --------------------------------------------------------------------------

namespace {
// Makes the converter's output pin, then its input pin, whose value event
// AConnect sets to send through the output; then joins them.
template <class In, class Out, class Connect>
void MakeConverterPins(TKNFormatConverter& AConverter, Connect AConnect)
{
    auto* output = Construct<Out>(&AConverter);
    auto* input = Construct<In>(&AConverter);
    // The input's event captures the output by reference, so whenever the input reports a change,
    // the output sends the converted value within that same call.
    AConnect(*input, *output);
    AConverter.CreateEx(input, output);
}

// A value event that sends Op(AValue) through AOutput.
template <class Op, class Cast, class Value>
auto SendAs(TKNSourcePin& AOutput)
{
    // The cast happens before the operation is made. Example: a 32-bit 16777217 sent as float
    // becomes 16777216.0f, since float holds 24 significant bits; sent as double it stays exact.
    return [&AOutput](TKNPin*, Value AValue) { Send<Op>(AOutput, static_cast<Cast>(AValue)); };
}

// The ranged converters: with a range a real value-range operation,
// without one the value as a 32-bit float.
template <class T>
auto SendRanged(TKNSourcePin& AOutput)
{
    // Example: a 64-bit value range (5, 0, 10) goes out as the real value range (5.0, 0.0, 10.0).
    // A plain 5, reported without ranges, goes out as 5.0f.
    return [&AOutput](TKNPin*, T AValue, T AMin, T AMax, bool ARangesFilled) {
        if (ARangesFilled)
            Send<TKNSuppliedRealValueRangeOperation>(AOutput, static_cast<double>(AValue), static_cast<double>(AMin),
                                                     static_cast<double>(AMax));
        else
            Send<TKNSuppliedSingleOperation>(AOutput, static_cast<float>(AValue));
    };
}
}  // namespace

KV_SIMPLE_CLASS(TKNIntToFloatFormatConverter, TKNFormatConverter)
KV_SIMPLE_CLASS(TKNIntToRealFormatConverter, TKNFormatConverter)
KV_SIMPLE_CLASS(TKNInt64ToFloatFormatConverter, TKNFormatConverter)
KV_SIMPLE_CLASS(TKNInt64ToRealFormatConverter, TKNFormatConverter)
KV_SIMPLE_CLASS(TKNFloatToRealFormatConverter, TKNFormatConverter)
KV_SIMPLE_CLASS(TKNIntToRealRangedFormatConverter, TKNFormatConverter)
KV_SIMPLE_CLASS(TKNInt64ToRealRangedFormatConverter, TKNFormatConverter)

TKNIntToFloatFormatConverter::TKNIntToFloatFormatConverter()
{
    // Factory target for integer-to-float links: the input takes 32-bit integers and the output
    // offers float, plus clock from its base.
    MakeConverterPins<TKNIntegerSinkPin, TKNFloatSourcePin>(*this, [](auto& in, auto& out) {
        in.FOnDataChange = SendAs<TKNSuppliedSingleOperation, float, std::int32_t>(out);
    });
}

TKNIntToRealFormatConverter::TKNIntToRealFormatConverter()
{
    // Same shape with a real output. Because the real source serves real before float, a sink it
    // feeds that takes both gets the double value.
    MakeConverterPins<TKNIntegerSinkPin, TKNRealSourcePin>(*this, [](auto& in, auto& out) {
        in.FOnDataChange = SendAs<TKNSuppliedRealOperation, double, std::int32_t>(out);
    });
}

TKNInt64ToFloatFormatConverter::TKNInt64ToFloatFormatConverter()
{
    MakeConverterPins<TKNInt64SinkPin, TKNFloatSourcePin>(*this, [](auto& in, auto& out) {
        in.FOnDataChange = SendAs<TKNSuppliedSingleOperation, float, std::int64_t>(out);
    });
}

TKNInt64ToRealFormatConverter::TKNInt64ToRealFormatConverter()
{
    MakeConverterPins<TKNInt64SinkPin, TKNRealSourcePin>(*this, [](auto& in, auto& out) {
        in.FOnDataChange = SendAs<TKNSuppliedRealOperation, double, std::int64_t>(out);
    });
}

TKNFloatToRealFormatConverter::TKNFloatToRealFormatConverter()
{
    MakeConverterPins<TKNFloatSinkPin, TKNRealSourcePin>(
        *this, [](auto& in, auto& out) { in.FOnDataChange = SendAs<TKNSuppliedRealOperation, double, float>(out); });
}

TKNIntToRealRangedFormatConverter::TKNIntToRealRangedFormatConverter()
{
    MakeConverterPins<TKNIntAndRangedSinkPin, TKNRealRangedSourcePin>(
        *this, [](auto& in, auto& out) { in.FOnDataChange = SendRanged<std::int32_t>(out); });
}

TKNInt64ToRealRangedFormatConverter::TKNInt64ToRealRangedFormatConverter()
{
    MakeConverterPins<TKNInt64AndRangedSinkPin, TKNRealRangedSourcePin>(
        *this, [](auto& in, auto& out) { in.FOnDataChange = SendRanged<std::int64_t>(out); });
}

// ---- Start-up ----------------------------------------------------------------------------------------

void KNStdTypesInitialization()
{
    // The static start-up object and any explicit caller both go through this flag, so
    // registration runs once, and a caller on another thread waits until it is done.
    static std::once_flag once;
    std::call_once(once, [] {
        const std::pair<Guid, const char*> names[] = {
            {GUID_KNClock, "Clock"},
            {GUID_KNInteger, "32 bit Integer single"},
            {GUID_KNInt64, "64 bit Integer single"},
            {GUID_KNFloat, "Float single"},
            {GUID_KNReal, "Real single"},
            {GUID_KNRealComplex, "Real Complex single"},
            {GUID_KNBoolean, "Boolean single"},
            {GUID_KNCharacter, "Character single"},
            {GUID_KNString, "Sting"},
            {GUID_KNRangedInteger, "Ranged 32 bit Integer single"},
            {GUID_KNRangedInt64, "Ranged 64 bit Integer single"},
            {GUID_KNRangedReal, "Ranged Real single"},
            {GUID_KNDateTime, "Date/Time"},
        };
        // Each stream type gets a readable name before the dispatcher and the converters are
        // registered.
        for (const auto& [id, name] : names)
            RegisterStreamTypeName(id, name);
        // Every stream of the IKNDataStream interface is dispatched through DataStreamDispatch,
        // which is KNDispatchData.
        RegisterStreamTypeDispatcher(IKNDataStream::IID, DataStreamDispatch);
        using C = TKNFormatConverter;
        // Each registration maps a pair of source and sink stream types to the factory of the
        // converter that bridges them. Only these seven directions exist, none from float or real
        // back to an integer type.
        RegisterFormatConverter(GUID_KNInteger, GUID_KNFloat, C::CreateConverterOf<TKNIntToFloatFormatConverter>);
        RegisterFormatConverter(GUID_KNInteger, GUID_KNReal, C::CreateConverterOf<TKNIntToRealFormatConverter>);
        RegisterFormatConverter(GUID_KNInt64, GUID_KNFloat, C::CreateConverterOf<TKNInt64ToFloatFormatConverter>);
        RegisterFormatConverter(GUID_KNInt64, GUID_KNReal, C::CreateConverterOf<TKNInt64ToRealFormatConverter>);
        RegisterFormatConverter(GUID_KNFloat, GUID_KNReal, C::CreateConverterOf<TKNFloatToRealFormatConverter>);
        // Ranged integer types convert only to ranged real, through converters that send a real
        // value range, or a float when no range came with the value.
        RegisterFormatConverter(GUID_KNRangedInteger, GUID_KNRangedReal,
                                C::CreateConverterOf<TKNIntToRealRangedFormatConverter>);
        RegisterFormatConverter(GUID_KNRangedInt64, GUID_KNRangedReal,
                                C::CreateConverterOf<TKNInt64ToRealRangedFormatConverter>);
    });
}
