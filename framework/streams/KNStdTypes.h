#pragma once
// The standard operations, the standard stream types of single values, the
// typed value pins and the seven standard format converters.
//
// The stream types, their names and the converters are registered when the
// program starts (static initialisation of this unit).
//
// Values of typed pins are written by the sending thread and may be read by
// any other: numbers and Booleans are atomic (no torn 64-bit values), a
// string is kept under its own section. A ranged pin's value and limits are
// each atomic; a reader may see the limits of one send with the value of the
// next.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "framework/pins/KNFormatConverter.h"
#include "framework/pins/KNPins.h"
#include "framework/pins/KNStatePins.h"

// ---- Standard operations --------------------------------------------------------

class TKNStartOperation : public TKNNotifyOperation {};

class TKNStartRateOperation : public TKNStartOperation {
public:
    explicit TKNStartRateOperation(float ARate) : Rate(ARate) {}
    const float Rate;  // samples (or values) per second
};

class TKNStopOperation : public TKNNotifyOperation {};
// The final stop after the last data of a finite stream.
class TKNEndStopOperation : public TKNStopOperation {};

class TKNClockOperation : public TKNNotifyOperation {};

class TKNClockNeededOperation : public TKNNotifyOperation {
public:
    explicit TKNClockNeededOperation(bool AEnabled) : Enabled(AEnabled) {}
    const bool Enabled;
};

// Base of every operation that carries data; a clock input counts it as a tick.
class TKNSuppliedOperation : public TKNClockOperation {};

template <class T>
class TKNSuppliedValueOperationT : public TKNSuppliedOperation {
public:
    explicit TKNSuppliedValueOperationT(T AValue) : Value(std::move(AValue)) {}
    const T Value;
};

template <class Base, class T>
class TKNValueRangeOperationT : public Base {
public:
    TKNValueRangeOperationT(T AValue, T AMin, T AMax) : Base(AValue), Min(AMin), Max(AMax) {}
    const T Min;
    const T Max;
};

template <class T>
class TKNSuppliedRangeOperationT : public TKNSuppliedOperation {
public:
    TKNSuppliedRangeOperationT(T AMinValue, T AMaxValue) : Min(AMinValue), Max(AMaxValue) {}
    const T Min;
    const T Max;
};

// A date-time: days since 30 December 1899, the fraction being the time of day.
using TDateTime = double;

class TKNSuppliedSingleOperation final : public TKNSuppliedValueOperationT<float> {
    using TKNSuppliedValueOperationT::TKNSuppliedValueOperationT;
};
class TKNSuppliedBoolOperation final : public TKNSuppliedValueOperationT<bool> {
    using TKNSuppliedValueOperationT::TKNSuppliedValueOperationT;
};
class TKNSuppliedStringOperation final : public TKNSuppliedValueOperationT<std::string> {
    using TKNSuppliedValueOperationT::TKNSuppliedValueOperationT;
};
class TKNSuppliedRealOperation : public TKNSuppliedValueOperationT<double> {
    using TKNSuppliedValueOperationT::TKNSuppliedValueOperationT;
};
class TKNSuppliedRealValueRangeOperation final : public TKNValueRangeOperationT<TKNSuppliedRealOperation, double> {
    using TKNValueRangeOperationT::TKNValueRangeOperationT;
};
class TKNSuppliedRealRangeOperation final : public TKNSuppliedRangeOperationT<double> {
    using TKNSuppliedRangeOperationT::TKNSuppliedRangeOperationT;
};
class TKNSuppliedIntRangeOperation final : public TKNSuppliedRangeOperationT<std::int32_t> {
    using TKNSuppliedRangeOperationT::TKNSuppliedRangeOperationT;
};
class TKNSuppliedInt64Operation : public TKNSuppliedValueOperationT<std::int64_t> {
    using TKNSuppliedValueOperationT::TKNSuppliedValueOperationT;
};
class TKNSuppliedInt64ValueRangeOperation final
    : public TKNValueRangeOperationT<TKNSuppliedInt64Operation, std::int64_t> {
    using TKNValueRangeOperationT::TKNValueRangeOperationT;
};
class TKNSuppliedDateTimeOperation : public TKNSuppliedValueOperationT<TDateTime> {
    using TKNSuppliedValueOperationT::TKNSuppliedValueOperationT;
};
class TKNSuppliedDateTimeValueRangeOperation final
    : public TKNValueRangeOperationT<TKNSuppliedDateTimeOperation, TDateTime> {
    using TKNValueRangeOperationT::TKNValueRangeOperationT;
};
class TKNSuppliedDateTimeRangeOperation final : public TKNSuppliedRangeOperationT<TDateTime> {
    using TKNSuppliedRangeOperationT::TKNSuppliedRangeOperationT;
};

enum class TKNPumpType : std::uint8_t { ptNone = 0, ptSlave = 1, ptMaster = 2, ptHardware = 3 };

// A claim to drive a chain. Receivers whose claim wins overwrite Pump,
// PumpType and PumpPriority during the synchronous send (on the sender's
// thread); the requester is the master when Pump still names it afterwards.
class TKNPumpRequestOperation final : public TKNNotifyOperation {
public:
    TKNPumpRequestOperation() = default;
    TKNPumpRequestOperation(kv::platform::Persistent* APump, TKNPumpType APumpType, std::int32_t APumpPriority,
                            float ADesiredRate)
        : Pump(APump), PumpType(APumpType), PumpPriority(APumpPriority), DesiredRate(ADesiredRate)
    {
    }
    kv::platform::Persistent* Pump = nullptr;
    TKNPumpType PumpType = TKNPumpType::ptNone;
    std::int32_t PumpPriority = 0;
    float DesiredRate = 0;
};

class TKNStartPumpOperation final : public TKNNotifyOperation {};

class TKNMasterPumpOperation final : public TKNNotifyOperation {
public:
    explicit TKNMasterPumpOperation(kv::platform::Persistent* APump) : Pump(APump) {}
    kv::platform::Persistent* const Pump;  // the component that pulls
};

class TKNQueryStreamOperation final : public TKNNotifyOperation {};
class TKNIgnoreStreamOperation final : public TKNNotifyOperation {};
class TKNFlushStreamOperation final : public TKNNotifyOperation {};

// ---- Standard stream types ------------------------------------------------------------

// Each GUID is also the interface that a pin receiving the type implements.
inline constexpr kv::platform::Guid GUID_KNClock = kv::platform::Guid::Parse("{48CDAF9F-00C7-4B45-999D-4EE25353A952}");
inline constexpr kv::platform::Guid GUID_KNInteger =
    kv::platform::Guid::Parse("{92F6B47E-B46E-49BB-9A8E-676D3C2F2E66}");
inline constexpr kv::platform::Guid GUID_KNInt64 = kv::platform::Guid::Parse("{6D054E38-F733-4212-8D5A-0E866802F866}");
inline constexpr kv::platform::Guid GUID_KNFloat = kv::platform::Guid::Parse("{67F6997B-7EB4-4E2F-8320-4A512B5F2BC7}");
inline constexpr kv::platform::Guid GUID_KNReal = kv::platform::Guid::Parse("{208F9564-3C20-4C97-BB77-2FC5AE6E4194}");
inline constexpr kv::platform::Guid GUID_KNRealComplex =
    kv::platform::Guid::Parse("{4CC4ADE6-E5AE-4E27-A9E7-42C14E062F41}");
inline constexpr kv::platform::Guid GUID_KNBoolean =
    kv::platform::Guid::Parse("{7AA677AE-F983-4714-8E64-EC6F3D17695B}");
inline constexpr kv::platform::Guid GUID_KNCharacter =
    kv::platform::Guid::Parse("{3241B885-95E1-495F-ACEC-4A1C98872B63}");
inline constexpr kv::platform::Guid GUID_KNString = kv::platform::Guid::Parse("{25C048B4-89D4-4277-AA98-A835EB29F5C1}");
inline constexpr kv::platform::Guid GUID_KNRangedInteger =
    kv::platform::Guid::Parse("{836EE1EA-B8BD-4E04-8225-6AB547D1A3C4}");
inline constexpr kv::platform::Guid GUID_KNRangedInt64 =
    kv::platform::Guid::Parse("{B201C2F8-CA4D-4CF3-8E6D-E620D2B9D7EF}");
inline constexpr kv::platform::Guid GUID_KNRangedReal =
    kv::platform::Guid::Parse("{648AC95D-2772-427C-AD9D-2B7F1EDDE1A7}");
inline constexpr kv::platform::Guid GUID_KNDateTime =
    kv::platform::Guid::Parse("{475D7D8B-4796-42A5-8F8E-B512B8FD2704}");
// Not registered with a name.
inline constexpr kv::platform::Guid GUID_KNRangedDateTime =
    kv::platform::Guid::Parse("{92419B6E-F281-455A-852F-8253D761E30B}");

// The value interface of typed pins: its one method receives an operation.
class IKNDataStream {
public:
    static constexpr kv::platform::Guid IID = kv::platform::Guid::Parse("{CFDF94D7-5134-49D9-AC65-902BBC1CD140}");
    static constexpr kv::platform::Guid BasicIID =
        kv::platform::Guid::Parse("{561B072C-4191-49C6-9F22-21791EF977D9}");  // IKNBasicStream
    virtual TKNNotifyResult DispatchData(PDataTypeID DataTypeID, IKNNotifyOperation* Operation,
                                         TKNNotifyState State) = 0;

protected:
    ~IKNDataStream() = default;
};

// Calls the receiver's DispatchData when it has IKNDataStream; else the empty result.
TKNNotifyResult KNDispatchData(IKNStream* Handler, PDataTypeID DataTypeID, IKNNotifyOperation* Operation,
                               TKNNotifyState State);

// ---- Events ------------------------------------------------------------------------------

using TKNClockEvent = std::function<void(TKNPin* Sender)>;
using TKNClockPinNotificationEvent = std::function<TKNNotifyResult(
    TKNBasicPin* Sender, PDataTypeID DataTypeID, IKNNotifyOperation* Operation, TKNNotifyState State)>;
// On a source pin it replaces the pin's own delivery.
using TKNPinNotificationEvent = std::function<TKNNotifyResult(IKNDataStream* Handler, PDataTypeID DataTypeID,
                                                              IKNNotifyOperation* Operation, TKNNotifyState State)>;
using TKNFloatPinNotificationEvent = TKNPinNotificationEvent;
using TKNBoolPinNotificationEvent = TKNPinNotificationEvent;

using TKNFloatChangeEvent = std::function<void(TKNPin* Sender, float AValue)>;
using TKNBoolChangeEvent = std::function<void(TKNPin* Sender, bool AValue)>;
using TKNStringChangeEvent = std::function<void(TKNPin* Sender, const std::string& AValue)>;
using TKNIntegerChangeEvent = std::function<void(TKNPin* Sender, std::int32_t AValue)>;
using TKNInt64ChangeEvent = std::function<void(TKNPin* Sender, std::int64_t AValue)>;
using TKNRealChangeEvent = std::function<void(TKNPin* Sender, double AValue)>;
using TKNDateTimeChangeEvent = std::function<void(TKNPin* Sender, TDateTime AValue)>;
using TKNIntValueRangeChangeEvent =
    std::function<void(TKNPin* Sender, std::int32_t AValue, std::int32_t AMin, std::int32_t AMax, bool RangesFilled)>;
using TKNIntRangeChangeEvent = std::function<void(TKNPin* Sender, std::int32_t AMin, std::int32_t AMax)>;
using TKNInt64ValueRangeChangeEvent =
    std::function<void(TKNPin* Sender, std::int64_t AValue, std::int64_t AMin, std::int64_t AMax, bool RangesFilled)>;
using TKNInt64RangeChangeEvent = std::function<void(TKNPin* Sender, std::int64_t AMin, std::int64_t AMax)>;
using TKNInt64DateTimeValueRangeChangeEvent =
    std::function<void(TKNPin* Sender, std::int64_t AValue, std::int64_t AMin, std::int64_t AMax, TDateTime AMinTime,
                       TDateTime AMaxTime, bool RangesFilled)>;
using TKNInt64DateTimeRangeChangeEvent =
    std::function<void(TKNPin* Sender, std::int64_t AMin, std::int64_t AMax, TDateTime AMinTime, TDateTime AMaxTime)>;

// A string shared between threads.
class TKNLockedString {
public:
    std::string Load() const
    {
        std::lock_guard guard(FSection);
        return FValue;
    }
    void Store(const std::string& AValue)
    {
        std::lock_guard guard(FSection);
        FValue = AValue;
    }

private:
    mutable std::mutex FSection;
    std::string FValue;
};

// ---- Typed pins ---------------------------------------------------------------------------

// What typed pins share: the types they receive (their interfaces) and
// IKNDataStream. Pin is the pin base (sink, source or state pin).
template <class Pin>
class TKNTypedPinT : public Pin, public IKNDataStream {
public:
    TKNTypedPinT(kv::platform::Component* AOwner, IKNLock* AOwnerLock, std::vector<kv::platform::Guid> AReceived)
        : Pin(AOwner, AOwnerLock), FReceived(std::move(AReceived))
    {
    }
    bool QueryInterface(const kv::platform::Guid& ID) override
    {
        if (ID == IKNDataStream::IID || ID == IKNDataStream::BasicIID)
            return true;
        for (const kv::platform::Guid& g : FReceived)
            if (g == ID)
                return true;
        return Pin::QueryInterface(ID);
    }
    IKNDataStream* GetDataStream() override { return this; }

protected:
    std::vector<kv::platform::Guid> FReceived;
};

// A sink pin that receives its types and passes each operation to Receive.
class TKNTypedSinkPin : public TKNTypedPinT<TKNSinkPin> {
public:
    TKNTypedSinkPin(kv::platform::Component* AOwner, IKNLock* AOwnerLock, std::vector<kv::platform::Guid> ATypes,
                    void* ACustomData);
    KV_DECLARE_CLASS()
    TKNNotifyResult DispatchData(PDataTypeID DataTypeID, IKNNotifyOperation* Operation, TKNNotifyState State) override;

protected:
    virtual void Receive(TKNNotifyOperation& AOperation) = 0;
};

class TKNClockSourcePin : public TKNTypedPinT<TKNSourcePin> {
public:
    explicit TKNClockSourcePin(kv::platform::Component* AOwner, IKNLock* AOwnerLock = nullptr);
    KV_DECLARE_CLASS()
    // Sends a new clock tick.
    void Clock();
    // An operation that came back up a link.
    TKNNotifyResult DispatchData(PDataTypeID DataTypeID, IKNNotifyOperation* Operation, TKNNotifyState State) override;
    TKNClockPinNotificationEvent FPinNotificationEvent;

protected:
    // Adds AType with this pin's typed delivery.
    void AddTypedType(const kv::platform::Guid& AType);
    // The delivery for this pin's types; the clock source passes operations
    // to a clock input unchanged.
    virtual TKNNotifyResult Deliver(IKNStream* Handler, PDataTypeID DataTypeID, IKNNotifyOperation* Operation,
                                    TKNNotifyState State);
};

class TKNFloatSourcePin : public TKNClockSourcePin {
public:
    explicit TKNFloatSourcePin(kv::platform::Component* AOwner, IKNLock* AOwnerLock = nullptr);
    KV_DECLARE_CLASS()
    float GetValue() const { return FValue.load(); }
    // Sends the value when it differs from the stored one.
    void SetValue(float AValue);
    TKNFloatPinNotificationEvent FPinNotificationEvent;

protected:
    TKNNotifyResult Deliver(IKNStream* Handler, PDataTypeID DataTypeID, IKNNotifyOperation* Operation,
                            TKNNotifyState State) override;
    std::atomic<float> FValue{0};
};

class TKNRealSourcePin : public TKNClockSourcePin {
public:
    explicit TKNRealSourcePin(kv::platform::Component* AOwner, IKNLock* AOwnerLock = nullptr);
    KV_DECLARE_CLASS()
    double GetValue() const { return FValue.load(); }
    void SetValue(double AValue);
    // Stores and sends the value, changed or not.
    void SubmitReal(double AValue);
    TKNPinNotificationEvent FPinNotificationEvent;

protected:
    TKNNotifyResult Deliver(IKNStream* Handler, PDataTypeID DataTypeID, IKNNotifyOperation* Operation,
                            TKNNotifyState State) override;
    std::atomic<double> FValue{0};
};

class TKNRealRangedSourcePin : public TKNClockSourcePin {
public:
    explicit TKNRealRangedSourcePin(kv::platform::Component* AOwner, IKNLock* AOwnerLock = nullptr);
    KV_DECLARE_CLASS()
    double GetValue() const { return FValue.load(); }
    double GetMin() const { return FMin.load(); }
    double GetMax() const { return FMax.load(); }
    void SetValue(double AValue);
    void SetMin(double AValue);
    void SetMax(double AValue);
    void SubmitValueRange(double AValue, double AMin, double AMax);
    // Keeps the values for sinks that connect later, sending nothing (for a
    // caller that knows the pin has no sinks).
    void StoreValueRange(double AValue, double AMin, double AMax);
    void SubmitRange(double AMin, double AMax);
    TKNPinNotificationEvent FPinNotificationEvent;

protected:
    TKNNotifyResult Deliver(IKNStream* Handler, PDataTypeID DataTypeID, IKNNotifyOperation* Operation,
                            TKNNotifyState State) override;
    std::atomic<double> FMin{0};
    std::atomic<double> FMax{0};
    std::atomic<double> FValue{0};
};

class TKNClockSinkPin : public TKNTypedSinkPin {
public:
    explicit TKNClockSinkPin(kv::platform::Component* AOwner, IKNLock* AOwnerLock = nullptr,
                             void* ACustomData = nullptr);
    KV_DECLARE_CLASS()
    TKNNotifyResult DispatchData(PDataTypeID DataTypeID, IKNNotifyOperation* Operation, TKNNotifyState State) override;
    TKNClockPinNotificationEvent FOnPinNotificationEvent;
    TKNClockEvent FOnClock;

protected:
    void Receive(TKNNotifyOperation&) override {}
};

// A sink of one value of type T, stored atomically, with its change event.
template <class T, class Op, class Event>
class TKNValueSinkPinT : public TKNTypedSinkPin {
public:
    TKNValueSinkPinT(kv::platform::Component* AOwner, IKNLock* AOwnerLock, std::vector<kv::platform::Guid> ATypes,
                     void* ACustomData)
        : TKNTypedSinkPin(AOwner, AOwnerLock, std::move(ATypes), ACustomData)
    {
    }
    T GetValue() const { return FValue.load(); }
    Event FOnDataChange;

protected:
    void Receive(TKNNotifyOperation& AOperation) override
    {
        if (auto* op = AOperation.As<Op>())
            Store(op->Value);
    }
    void Store(T AValue)
    {
        FValue.store(AValue);
        if (FOnDataChange)
            FOnDataChange(this, AValue);
    }
    std::atomic<T> FValue{};
};

class TKNFloatSinkPin final : public TKNValueSinkPinT<float, TKNSuppliedSingleOperation, TKNFloatChangeEvent> {
public:
    explicit TKNFloatSinkPin(kv::platform::Component* AOwner, IKNLock* AOwnerLock = nullptr,
                             void* ACustomData = nullptr);
    KV_DECLARE_CLASS()
};

class TKNBoolSinkPin final : public TKNValueSinkPinT<bool, TKNSuppliedBoolOperation, TKNBoolChangeEvent> {
public:
    explicit TKNBoolSinkPin(kv::platform::Component* AOwner, IKNLock* AOwnerLock = nullptr,
                            void* ACustomData = nullptr);
    KV_DECLARE_CLASS()
};

class TKNInt64SinkPin final : public TKNValueSinkPinT<std::int64_t, TKNSuppliedInt64Operation, TKNInt64ChangeEvent> {
public:
    explicit TKNInt64SinkPin(kv::platform::Component* AOwner, IKNLock* AOwnerLock = nullptr,
                             void* ACustomData = nullptr);
    KV_DECLARE_CLASS()
};

class TKNDateTimeSinkPin final
    : public TKNValueSinkPinT<TDateTime, TKNSuppliedDateTimeOperation, TKNDateTimeChangeEvent> {
public:
    explicit TKNDateTimeSinkPin(kv::platform::Component* AOwner, IKNLock* AOwnerLock = nullptr,
                                void* ACustomData = nullptr);
    KV_DECLARE_CLASS()
};

class TKNRealSinkPin final : public TKNValueSinkPinT<double, TKNSuppliedRealOperation, TKNRealChangeEvent> {
public:
    explicit TKNRealSinkPin(kv::platform::Component* AOwner, IKNLock* AOwnerLock = nullptr,
                            void* ACustomData = nullptr);
    KV_DECLARE_CLASS()

protected:
    // A 32-bit value is widened to 64 bits.
    void Receive(TKNNotifyOperation& AOperation) override;
};

// No operation carries a single 32-bit integer: this pin never stores a value.
class TKNIntegerSinkPin final : public TKNTypedSinkPin {
public:
    explicit TKNIntegerSinkPin(kv::platform::Component* AOwner, IKNLock* AOwnerLock = nullptr,
                               void* ACustomData = nullptr);
    KV_DECLARE_CLASS()
    std::int32_t GetValue() const { return FValue.load(); }
    TKNIntegerChangeEvent FOnDataChange;

protected:
    void Receive(TKNNotifyOperation&) override {}
    std::atomic<std::int32_t> FValue{0};
};

class TKNStringSinkPin final : public TKNTypedSinkPin {
public:
    explicit TKNStringSinkPin(kv::platform::Component* AOwner, IKNLock* AOwnerLock = nullptr,
                              void* ACustomData = nullptr);
    KV_DECLARE_CLASS()
    std::string GetValue() const { return FValue.Load(); }
    TKNStringChangeEvent FOnDataChange;

protected:
    void Receive(TKNNotifyOperation& AOperation) override;
    TKNLockedString FValue;
};

class TKNIntAndRangedSinkPin final : public TKNTypedSinkPin {
public:
    explicit TKNIntAndRangedSinkPin(kv::platform::Component* AOwner, IKNLock* AOwnerLock = nullptr,
                                    void* ACustomData = nullptr);
    KV_DECLARE_CLASS()
    std::int32_t GetValue() const { return FValue.load(); }
    std::int32_t GetMin() const { return FMin.load(); }
    std::int32_t GetMax() const { return FMax.load(); }
    TKNIntValueRangeChangeEvent FOnDataChange;
    TKNIntRangeChangeEvent FOnRangeChange;

protected:
    void Receive(TKNNotifyOperation& AOperation) override;
    std::atomic<std::int32_t> FMin{0}, FMax{0}, FValue{0};
};

class TKNInt64AndRangedSinkPin final : public TKNTypedSinkPin {
public:
    explicit TKNInt64AndRangedSinkPin(kv::platform::Component* AOwner, IKNLock* AOwnerLock = nullptr,
                                      void* ACustomData = nullptr);
    KV_DECLARE_CLASS()
    std::int64_t GetValue() const { return FValue.load(); }
    std::int64_t GetMin() const { return FMin.load(); }
    std::int64_t GetMax() const { return FMax.load(); }
    TKNInt64ValueRangeChangeEvent FOnDataChange;
    TKNInt64RangeChangeEvent FOnRangeChange;

protected:
    void Receive(TKNNotifyOperation& AOperation) override;
    std::atomic<std::int64_t> FMin{0}, FMax{0}, FValue{0};
};

// A state pin with typed values: receives its types and delivers through
// its group with a typed delivery.
class TKNTypedStatePin : public TKNTypedPinT<TKNStatePin> {
public:
    TKNTypedStatePin(kv::platform::Component* AOwner, IKNLock* AOwnerLock, std::vector<kv::platform::Guid> ATypes,
                     void* ACustomData);
    KV_DECLARE_CLASS()

protected:
    virtual TKNNotifyResult Deliver(IKNStream* Handler, PDataTypeID DataTypeID, IKNNotifyOperation* Operation,
                                    TKNNotifyState State) = 0;
};

class TKNBoolStatePin final : public TKNTypedStatePin {
public:
    explicit TKNBoolStatePin(kv::platform::Component* AOwner, IKNLock* AOwnerLock = nullptr,
                             void* ACustomData = nullptr);
    KV_DECLARE_CLASS()
    bool GetValue() const { return FValue.load(); }
    // Stores the value and sends it through the group, only when it changed.
    void SetValue(bool AValue);
    TKNNotifyResult DispatchData(PDataTypeID DataTypeID, IKNNotifyOperation* Operation, TKNNotifyState State) override;
    TKNBoolPinNotificationEvent FPinNotificationEvent;
    TKNBoolChangeEvent FOnDataChange;

protected:
    TKNNotifyResult Deliver(IKNStream* Handler, PDataTypeID DataTypeID, IKNNotifyOperation* Operation,
                            TKNNotifyState State) override;
    std::atomic<bool> FValue{false};
};

// A position (FValue between FMin and FMax) with the times of its ends.
class TKNInt64TimeRangedStatePin final : public TKNTypedStatePin {
public:
    explicit TKNInt64TimeRangedStatePin(kv::platform::Component* AOwner, IKNLock* AOwnerLock = nullptr,
                                        void* ACustomData = nullptr);
    KV_DECLARE_CLASS()
    void SubmitValueRange(std::int64_t AValue, std::int64_t AMin, std::int64_t AMax, TDateTime AMinTime,
                          TDateTime AMaxTime);
    void SubmitRange(std::int64_t AMin, std::int64_t AMax, TDateTime AMinTime, TDateTime AMaxTime);
    // FMinTime plus the share of the span that FValue stands at, to the millisecond.
    TDateTime GetPositionTime() const;
    std::int64_t GetValue() const { return FValue.load(); }
    std::int64_t GetMin() const { return FMin.load(); }
    std::int64_t GetMax() const { return FMax.load(); }
    TDateTime GetMinTime() const { return FMinTime.load(); }
    TDateTime GetMaxTime() const { return FMaxTime.load(); }
    // Each resends the value range when the new value differs.
    void SetValue(std::int64_t AValue);
    void SetMin(std::int64_t AValue);
    void SetMax(std::int64_t AValue);
    void SetMinTime(TDateTime AValue);
    void SetMaxTime(TDateTime AValue);
    TKNNotifyResult DispatchData(PDataTypeID DataTypeID, IKNNotifyOperation* Operation, TKNNotifyState State) override;
    TKNInt64DateTimeValueRangeChangeEvent FOnDataChange;
    TKNInt64DateTimeRangeChangeEvent FOnRangeChange;

protected:
    TKNNotifyResult Deliver(IKNStream* Handler, PDataTypeID DataTypeID, IKNNotifyOperation* Operation,
                            TKNNotifyState State) override;
    void ResendValueRange();
    std::atomic<TDateTime> FMinTime{0}, FMaxTime{0};
    std::atomic<std::int64_t> FMin{0}, FMax{0}, FValue{0};
};

// ---- Standard converters -----------------------------------------------------------------------

class TKNIntToFloatFormatConverter final : public TKNFormatConverter {
public:
    TKNIntToFloatFormatConverter();
    KV_DECLARE_CLASS()
};
class TKNIntToRealFormatConverter final : public TKNFormatConverter {
public:
    TKNIntToRealFormatConverter();
    KV_DECLARE_CLASS()
};
class TKNInt64ToFloatFormatConverter final : public TKNFormatConverter {
public:
    TKNInt64ToFloatFormatConverter();
    KV_DECLARE_CLASS()
};
class TKNInt64ToRealFormatConverter final : public TKNFormatConverter {
public:
    TKNInt64ToRealFormatConverter();
    KV_DECLARE_CLASS()
};
class TKNFloatToRealFormatConverter final : public TKNFormatConverter {
public:
    TKNFloatToRealFormatConverter();
    KV_DECLARE_CLASS()
};
class TKNIntToRealRangedFormatConverter final : public TKNFormatConverter {
public:
    TKNIntToRealRangedFormatConverter();
    KV_DECLARE_CLASS()
};
class TKNInt64ToRealRangedFormatConverter final : public TKNFormatConverter {
public:
    TKNInt64ToRealRangedFormatConverter();
    KV_DECLARE_CLASS()
};

// Registers the standard names, the IKNDataStream delivery and the seven
// converters. Runs at static initialisation, once: a unit whose own
// registration needs these types calls it first.
void KNStdTypesInitialization();
