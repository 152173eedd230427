#pragma once
// The signal streams: the signal stream types, the signal pins through which
// components exchange sample buffers, the supplied-buffer operation, the
// registry of buffer types, the eight signal format converters and the
// formatting of values for display.
//
// The stream types, the buffer types and the converters are registered
// when the program starts (static initialisation of this unit, after the
// standard types).
//
// Threads: pins are created, connected and freed on the main thread; any
// thread may send. Every operation is delivered synchronously on the
// sending thread, to the receiving pin's handler (TQDOperationEvent), with
// no pin lock held. A handler may lock its own component, send upstream,
// and disconnect or free the pin it is served through or another sink of
// the same source (the disconnect or free takes effect before the handler
// returns and nothing is delivered to the pin afterwards).
//
// Buffers: a TKNSuppliedBufferOperation carries its own buffer object that
// shares the submitted buffer's block. One operation object reaches every
// sink of a send, so a receiver never writes into the operation's Buffer:
// it wraps it first (MakeCopy or a typed CreateUniversal) and writes into
// its own object, which then takes a block of its own (copy on write).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "framework/pins/KNPins.h"
#include "framework/pins/KNFormatConverter.h"
#include "framework/streams/KNStdTypes.h"
#include "framework/buffers/QDSimpleDataBuffer.h"
#include "framework/buffers/QDTypedBuffers.h"

// ---- Operations -----------------------------------------------------------------

class TKNStartSampleRateOperation : public TKNStartRateOperation {
public:
    // Rate carries the same rate as a 32-bit float.
    explicit TKNStartSampleRateOperation(double ASampleRate)
        : TKNStartRateOperation(static_cast<float>(ASampleRate)), SampleRate(ASampleRate)
    {
    }
    const double SampleRate;  // samples per second
};

// A stream of magnitude spectra; SampleRate is the rate of the analysed signal.
class TKNStartSpectrumOperation : public TKNStartSampleRateOperation {
public:
    using TKNStartSampleRateOperation::TKNStartSampleRateOperation;
};

class TKNQDPauseOperation : public TKNNotifyOperation {};
class TKNQDResumeOperation : public TKNNotifyOperation {};

// A sample buffer travelling down the pins. Buffer is a new object of
// ABuffer's class sharing ABuffer's block: the producer may go on writing
// into its own buffer, and receivers that keep this one are not disturbed.
class TKNSuppliedBufferOperation : public TKNSuppliedOperation {
public:
    explicit TKNSuppliedBufferOperation(IQDData& ABuffer) : Buffer(ABuffer.MakeCopy()) {}
    const kv::platform::Ref<IQDData> Buffer;
};

// ---- Signal stream types ----------------------------------------------------------

inline constexpr kv::platform::Guid GUID_QDBinaryArray =
    kv::platform::Guid::Parse("{BD807B57-05AE-44E0-A99F-3D9BAD83395E}");
inline constexpr kv::platform::Guid GUID_QDRealArray =
    kv::platform::Guid::Parse("{58041272-EF20-4696-87E6-9EE46ABFBD89}");
inline constexpr kv::platform::Guid GUID_QDIntegerArray =
    kv::platform::Guid::Parse("{473B965F-AB43-4493-B9E3-BEE9CF0803D4}");
inline constexpr kv::platform::Guid GUID_QDComplexArray =
    kv::platform::Guid::Parse("{BD797143-D7C6-4033-B686-9ABA658346CF}");
inline constexpr kv::platform::Guid GUID_QDUniversalStream =
    kv::platform::Guid::Parse("{949B7FD0-421F-4F1B-B8D2-87969D3E66E0}");
inline constexpr kv::platform::Guid GUID_QDGenericStream =
    kv::platform::Guid::Parse("{DB6DD866-611D-4DC4-B46F-459CF8F02ECD}");
inline constexpr kv::platform::Guid GUID_QDPairedBuffersStream =
    kv::platform::Guid::Parse("{F4D70F89-B478-4D08-990F-AD03759D0E31}");
inline constexpr kv::platform::Guid GUID_QDString = kv::platform::Guid::Parse("{939000AB-3C12-4A1D-89B5-33DA284E4929}");
inline constexpr kv::platform::Guid GUID_QDRealMatrix =
    kv::platform::Guid::Parse("{3A3BA3E1-0184-41DA-AA08-5412DD5F2B83}");
inline constexpr kv::platform::Guid GUID_QDUserControlStream =
    kv::platform::Guid::Parse("{9E7972F6-919B-491D-A094-18722B974429}");

// The signal-data interface. A signal pin implements every stream-type
// interface it answers (QueryInterface) with this one method, so it is also
// reached as an IKNDataStream by the value pins' deliveries. It answers the
// IKNDataStream identity itself only when its class adds that identity with
// AddInterface, which no signal pin class does.
class IQDDataStream : public IKNDataStream {
public:
    static constexpr kv::platform::Guid IID = kv::platform::Guid::Parse("{20ACBC6D-DA0D-4359-8C78-CE0067D009A0}");

protected:
    ~IQDDataStream() = default;
};

// The registry's delivery of eight signal types: nothing on a new link,
// otherwise the receiver's IQDDataStream method when it has one.
TKNNotifyResult SignalStreamDispatch(TKNBasicPin* Sender, IKNStream* Handler, PDataTypeID DataTypeID,
                                     IKNNotifyOperation* Operation, TKNNotifyState State);

// A component's entry point for everything that arrives on one signal pin.
// Runs on the sending thread with no pin lock held.
using TQDOperationEvent = std::function<TKNNotifyResult(TKNBasicPin* Sender, PDataTypeID DataTypeID,
                                                        IKNNotifyOperation* Operation, TKNNotifyState State)>;
// Raised (on the connecting thread) when a sink has been connected.
using TQDConnectEvent = std::function<void(kv::platform::Persistent* Sender)>;

// ---- Signal pins -----------------------------------------------------------------------

// What the signal pins share: the handler and the stream-type interfaces
// the class implements (set by the constructors, read-only afterwards).
template <class Pin>
class TQDSignalPinT : public Pin, public IQDDataStream {
public:
    TQDSignalPinT(kv::platform::Component* AOwner, IKNLock* ALock, TQDOperationEvent AOnOperation)
        : Pin(AOwner, ALock), FOperationEvent(std::move(AOnOperation))
    {
    }
    bool QueryInterface(const kv::platform::Guid& ID) override
    {
        if (ID == IQDDataStream::IID)
            return true;
        for (const kv::platform::Guid& g : FInterfaces)
            if (g == ID)
                return true;
        return Pin::QueryInterface(ID);
    }
    IKNDataStream* GetDataStream() override { return this; }
    // The handler's answer, or the empty set without one. Nothing of this
    // pin is touched after the handler returns (it may have freed the pin).
    TKNNotifyResult DispatchData(PDataTypeID DataTypeID, IKNNotifyOperation* Operation, TKNNotifyState State) override
    {
        return FOperationEvent ? FOperationEvent(this, DataTypeID, Operation, State) : TKNNotifyResult(0);
    }

    // Set before the pin is connected; not changed while deliveries run.
    TQDOperationEvent FOperationEvent;

protected:
    void AddInterface(const kv::platform::Guid& AID) { FInterfaces.push_back(AID); }
    std::vector<kv::platform::Guid> FInterfaces;
};

// A signal output. Remembers the last start it sent (until a stop) and
// sends it to a sink connected later; a sink being disconnected first
// receives a fresh stop.
class TQDKNSourcePin : public TQDSignalPinT<TKNSourcePin> {
public:
    // ALock: the owner component's lock, or null. AOnOperation receives the
    // operations that the sinks send upstream.
    TQDKNSourcePin(kv::platform::Component* AOwner, IKNLock* ALock, TQDOperationEvent AOnOperation,
                   TQDConnectEvent AOnConnect = nullptr);
    KV_DECLARE_CLASS()

    // Sends to every sink; afterwards a start is held and a stop clears it.
    // Exceptions of the receivers propagate.
    TKNNotifyResult Notify(IKNNotifyOperation* AOperation) override;
    TKNNotifyResult BCBNotify(IKNNotifyOperation* AOperation) { return Notify(AOperation); }
    // Sends ABuffer (as a new supplied-buffer operation). Whatever a receiver
    // raises is discarded, so the producing thread goes on with its next
    // buffer; the result is then the empty set.
    TKNNotifyResult SubmitBuffer(IQDData& ABuffer);
    void Stop();
    void EndStop();
    // The start held for late sinks, or null.
    TKNOperationRef GetStartOperation();

    void PinConnected(TKNBasicPin* ASink, TKNBasicPin* AAfter) override;
    bool ConnectSink(TKNBasicPin* ASink, TKNBasicPin* AAfter) override;
    void PinDisconnecting(TKNBasicPin* ASink, bool AKeepLink) override;

    // Delivery methods of the types that name them.
    TKNNotifyResult DispatchClock(IKNStream* Handler, PDataTypeID DataTypeID, IKNNotifyOperation* Operation,
                                  TKNNotifyState State);
    TKNNotifyResult UniversalDispatch(IKNStream* Handler, PDataTypeID DataTypeID, IKNNotifyOperation* Operation,
                                      TKNNotifyState State);

    TQDConnectEvent FOnConnect;

protected:
    // Adds AType delivered by UniversalDispatch.
    void AddUniversalType(const kv::platform::Guid& AType);
    void SendHeldStart(TKNBasicPin* ASink);
    // Whether ASink's link runs through a converter whose output is a signal pin.
    bool StopsThroughConverter(TKNBasicPin* ASink);

    TKNOperationRef FStartOperation;
};

class TQDKNBinarySourcePin : public TQDKNSourcePin {
public:
    TQDKNBinarySourcePin(kv::platform::Component* AOwner, IKNLock* ALock, TQDOperationEvent AOnOperation);
    KV_DECLARE_CLASS()
};

class TQDKNIntegerSourcePin : public TQDKNSourcePin {
public:
    TQDKNIntegerSourcePin(kv::platform::Component* AOwner, IKNLock* ALock, TQDOperationEvent AOnOperation);
    KV_DECLARE_CLASS()
};

class TQDKNRealSourcePin : public TQDKNSourcePin {
public:
    // AWithFloat: also feeds "Float single" inputs, with element 0 of each buffer.
    TQDKNRealSourcePin(kv::platform::Component* AOwner, IKNLock* ALock, TQDOperationEvent AOnOperation,
                       bool AWithFloat = false);
    KV_DECLARE_CLASS()

    // The delivery for "Float single": element 0 of a supplied real buffer
    // as a single value; other operations are not delivered. A buffer of
    // another kind raises EIntfCastError, an empty one ERangeError.
    TKNNotifyResult NotificationSingle(IKNStream* Handler, PDataTypeID DataTypeID, IKNNotifyOperation* Operation,
                                       TKNNotifyState State);
};

class TQDKNComboRealSourcePin : public TQDKNRealSourcePin {
public:
    TQDKNComboRealSourcePin(kv::platform::Component* AOwner, IKNLock* ALock, TQDOperationEvent AOnOperation);
    KV_DECLARE_CLASS()
    // Sends AValue as a single value; exceptions propagate.
    void SubmitFloat(float AValue);
};

class TQDKNStringSourcePin : public TQDKNSourcePin {
public:
    TQDKNStringSourcePin(kv::platform::Component* AOwner, IKNLock* ALock, TQDOperationEvent AOnOperation);
    KV_DECLARE_CLASS()

    // The delivery for "Sting": supplied operations pass unchanged.
    TKNNotifyResult NotificationString(IKNStream* Handler, PDataTypeID DataTypeID, IKNNotifyOperation* Operation,
                                       TKNNotifyState State);
};

class TQDKNRealMatrixSourcePin : public TQDKNSourcePin {
public:
    TQDKNRealMatrixSourcePin(kv::platform::Component* AOwner, IKNLock* ALock, TQDOperationEvent AOnOperation);
    KV_DECLARE_CLASS()
};

// A signal input: hands every operation to its handler. Takes no part in
// type negotiation (FIgnoreUpstream).
class TQDKNSinkPin : public TQDSignalPinT<TKNSinkPin> {
public:
    TQDKNSinkPin(kv::platform::Component* AOwner, IKNLock* ALock, TQDOperationEvent AOnOperation);
    KV_DECLARE_CLASS()

    // Sends a new master-pump operation upstream; exceptions propagate.
    TKNNotifyResult MasterPump(kv::platform::Persistent* APump);
    TKNNotifyResult BCBNotify(IKNNotifyOperation* AOperation) { return Notify(AOperation); }
    // The delivery of upstream sends to the source's IQDDataStream.
    TKNNotifyResult UniversalDispatch(IKNStream* Handler, PDataTypeID DataTypeID, IKNNotifyOperation* Operation,
                                      TKNNotifyState State);

protected:
    // Adds AType delivered upstream by UniversalDispatch, and its interface.
    void AddSignalType(const kv::platform::Guid& AType);
};

class TQDKNIntegerSinkPin : public TQDKNSinkPin {
public:
    TQDKNIntegerSinkPin(kv::platform::Component* AOwner, IKNLock* ALock, TQDOperationEvent AOnOperation);
    KV_DECLARE_CLASS()
};

class TQDKNRealSinkPin : public TQDKNSinkPin {
public:
    TQDKNRealSinkPin(kv::platform::Component* AOwner, IKNLock* ALock, TQDOperationEvent AOnOperation);
    KV_DECLARE_CLASS()
};

class TQDKNComboRealSinkPin : public TQDKNRealSinkPin {
public:
    TQDKNComboRealSinkPin(kv::platform::Component* AOwner, IKNLock* ALock, TQDOperationEvent AOnOperation);
    KV_DECLARE_CLASS()
};

class TQDKNComboRealIntSinkPin : public TQDKNComboRealSinkPin {
public:
    TQDKNComboRealIntSinkPin(kv::platform::Component* AOwner, IKNLock* ALock, TQDOperationEvent AOnOperation);
    KV_DECLARE_CLASS()
};

class TQDKNComboRealIntMatrixSinkPin : public TQDKNComboRealIntSinkPin {
public:
    TQDKNComboRealIntMatrixSinkPin(kv::platform::Component* AOwner, IKNLock* ALock, TQDOperationEvent AOnOperation);
    KV_DECLARE_CLASS()
};

class TQDKNComplexSinkPin : public TQDKNSinkPin {
public:
    TQDKNComplexSinkPin(kv::platform::Component* AOwner, IKNLock* ALock, TQDOperationEvent AOnOperation);
    KV_DECLARE_CLASS()
};

// ---- Buffer-type registry ------------------------------------------------------------------

using TQDKNCreateBufferFunction = kv::platform::Ref<TQDGenericBuffer> (*)(std::int32_t ASize);
using TQDKNUpdateBufferFunction = void (*)(TQDGenericBuffer& Buffer, IKNNotifyOperation* Operation);

struct TQDKNStreamTypeEntry {
    kv::platform::Guid ID;
    std::int32_t SampleSize;  // bytes per element
    TQDKNCreateBufferFunction CreateFunction;
    TQDKNUpdateBufferFunction UpdateFunction;
};

// Replaces the two functions of an existing record (its size stays);
// otherwise appends a record. Start-up only.
void RegisterBufferType(const kv::platform::Guid& AID, std::int32_t ASampleSize,
                        TQDKNCreateBufferFunction ACreateFunction, TQDKNUpdateBufferFunction AUpdateFunction);
// A copy of the registry in order of registration.
std::vector<TQDKNStreamTypeEntry> QDBufferTypes();

// Registers the signal stream types, their delivery, the buffer types and
// the eight converters. Runs at static initialisation, once: a unit whose
// own registration needs these types calls it first.
void QDStreamTypesInitialization();

// ---- Signal format converters ----------------------------------------------------------------

// Integer, real and complex buffers as byte buffers sharing their block.
class TQDKNIntToBinaryFormatConverter final : public TKNFormatConverter {
public:
    TQDKNIntToBinaryFormatConverter();
    KV_DECLARE_CLASS()
};
class TQDKNRealToBinaryFormatConverter final : public TKNFormatConverter {
public:
    TQDKNRealToBinaryFormatConverter();
    KV_DECLARE_CLASS()
};
class TQDKNComplexToBinaryFormatConverter final : public TKNFormatConverter {
public:
    TQDKNComplexToBinaryFormatConverter();
    KV_DECLARE_CLASS()
};
// Integer buffers as real buffers (exact values in a new block); its output
// also feeds "Float single" inputs.
class TQDKNIntToRealFormatConverter final : public TKNFormatConverter {
public:
    TQDKNIntToRealFormatConverter();
    KV_DECLARE_CLASS()
};
// Single values as text.
class TQDKNTimeToStringFormatConverter final : public TKNFormatConverter {
public:
    TQDKNTimeToStringFormatConverter();
    KV_DECLARE_CLASS()
};
class TQDKNIntegerToStringFormatConverter final : public TKNFormatConverter {
public:
    TQDKNIntegerToStringFormatConverter();
    KV_DECLARE_CLASS()
};
class TQDKNRealToStringFormatConverter final : public TKNFormatConverter {
public:
    TQDKNRealToStringFormatConverter();
    KV_DECLARE_CLASS()
};
// A real buffer as a one-row matrix sharing its block.
class TQDKNRealToRealMatrixFormatConverter final : public TKNFormatConverter {
public:
    TQDKNRealToRealMatrixFormatConverter();
    KV_DECLARE_CLASS()
};

// ---- Value formatting -----------------------------------------------------------------------------
// Any thread. The decimal separator is the process's numeric locale's
// (QDDecimalSeparator); everything else is fixed.

// The decimal separator of the process's numeric locale ("." in the C locale).
std::string QDDecimalSeparator();

// The general text of a float: at most 15 significant digits, no trailing
// zeros or needless separator; exponent form ("1.5E20", "1E-6") when more
// than 15 digits would stand before the separator or |AValue| < 0.00001.
// "NAN", "INF" and "-INF" for the values that are no numbers.
std::string QDFloatToText(double AValue);
// The short date, a blank and the long time of the process's time locale;
// no time at exactly midnight. ADateTime counts days from 30 December 1899.
std::string QDDateTimeToText(TDateTime ADateTime);

// The number of decimals to show for values from AFrom to ATo.
std::int32_t GetDisplayDigits(std::int32_t ADigits, bool AFixed, double AFrom, double ATo);

// The text of an axis or scale number. Fixed notation ("%.Nf" with the
// decimals of GetDisplayDigits) gives way to the exponent form when more
// than 15 digits would stand before the separator (|AValue| >= 1e15 once
// rounded); the exponent form is the "%e" one with 15 significant digits,
// then trimmed by TrimExponentText to ADigits decimals. With AExponent,
// "%.Ne" (AFixed, N = ADigits significant digits, at least 1) or "%e".
// Exponent forms write "E", the exponent's sign and at least three digits.
// Counts beyond 18 digits are taken as 18 (a double holds no more).
void FloatToDisplayText(bool AFixed, std::int32_t ADigits, bool AExponent, double AValue, double AFrom, double ATo,
                        std::string& AText);
// Keeps ADigits decimals before the first "E" and drops the zeros that
// directly follow an "E" ("1.2345E0020", 2 -> "1.23E20").
std::string TrimExponentText(std::string AText, std::int32_t ADigits);
