#pragma once
// The pin framework: stream types and their registries, operations, pins,
// the delivery of operations from source pins to sink pins. Built on it,
// each in a header of its own: format converters (KNFormatConverter.h),
// placeholders (KNUnloadedPin.h), pin lists (KNPinList.h), state pins and
// their dispatchers (KNStatePins.h), pin-event hooks (KNPinEventHooks.h).
//
// Threads: registries are filled at start-up (static initialisation or the
// main thread, before workers exist) and only read afterwards. Pins are
// created, connected and freed on the main thread; any thread may send.
// A send copies the sink list under the source pin's lock and delivers with
// no pin lock held and the owner component's lock released (unlock-all), so
// a receiver may lock its own component or send upstream. Each delivery
// holds the destroy sections of both the sending and the receiving pin, so
// neither is freed while it runs, and a receiver disconnected or freed by
// another thread meanwhile is skipped. A handler may disconnect or free a
// pin that its own delivery runs through: destruction waits only for other
// threads' deliveries, and a pin freed so goes when that delivery returns.
// A handler on a state group's walk (KNStatePins.h) does not wait for other
// threads' walks either, which may be waiting for it: a pin it frees is
// disconnected when Free returns and deleted, on whichever thread, when the
// last walk that holds it lets go. Outside any walk, Free waits, and the pin
// is gone when it returns.
//
// Life: pins are Persistent objects made with Construct<T>(...) and ended
// with Free() (BeforeDestruction disconnects everything and tells every
// live pin), normally by their owner component's destructor.
//
// Stored links (main thread): pins and pin lists add entries to their
// owner's form description ("Form", "State", "SinkPins", "SourcePin",
// "StateConverter"; a list's "Form", "Pins", "PinsOwner"). Pins are named
// by their full ident name with the root form in front, plus the display
// name where the two differ. A named pin that does not exist yet is stood
// for by a placeholder (TKNUnloadedPin) that records the links made to it
// and hands them over, in the same delivery order, when the pin comes;
// placeholders nothing takes over live until KNFreeUnloadedPins.
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "framework/locks/KNPinsLocks.h"
#include "platform/Classes.h"
#include "platform/Errors.h"

using PDataTypeID = const kv::platform::Guid*;
inline constexpr kv::platform::Guid GUID_NULL{};

// Raised when sends through one source pin nest too deep (a loop that no
// functional dependency declares).
class EKNException : public kv::platform::Exception {
public:
    using kv::platform::Exception::Exception;
};
inline constexpr const char* KNPinDependsOnItselfText =
    "The pin depends on itself. Please protect with functional dependency.";

// Sets stored in one byte.
using TKNNotifyState = std::uint8_t;
inline constexpr TKNNotifyState nsNewLink = 1;        // the delivery goes to a link just made
inline constexpr TKNNotifyState nsLastIteration = 2;  // the last delivery of a send
using TKNNotifyResult = std::uint8_t;
inline constexpr TKNNotifyResult nrDataChanged = 1;  // the receiver's data changed

class TKNBasicPin;
class TKNPin;
class TKNSourcePin;
class TKNBasicSinkPin;
class TKNSinkPin;
class TKNStatePin;
class TKNStateDispatcher;
class TKNFormatConverter;
class TKNPinList;
class TKNUnloadedPin;
class IKNDataStream;

// ---- Operations -------------------------------------------------------------

class TKNNotifyOperation;

class IKNNotifyOperation : public virtual kv::platform::RefCounted {
public:
    static constexpr kv::platform::Guid IID = kv::platform::Guid::Parse("{AC2714E1-1E70-4C60-ABBB-EA27737CEE74}");
    // The implementing object; the reference count is not changed.
    virtual TKNNotifyOperation* Instance() = 0;
};
using TKNOperationRef = kv::platform::Ref<IKNNotifyOperation>;

// Base of everything that travels along pin connections. Fields are set by
// the constructor only (the pump request's answer fields excepted), so an
// operation may be read on any thread and released on any thread.
class TKNNotifyOperation : public IKNNotifyOperation {
public:
    TKNNotifyOperation();
    TKNNotifyOperation* Instance() override { return this; }

    // The class-membership test: T or a class derived from it.
    template <class T>
    bool Is() const
    {
        return dynamic_cast<const T*>(this) != nullptr;
    }
    template <class T>
    T* As()
    {
        return dynamic_cast<T*>(this);
    }
    // Whether the operation is of class T itself (not a descendant): a
    // comparison of type identities, far cheaper than Is for the frequent
    // operations a handler tests first.
    template <class T>
    bool IsExactly() const
    {
        return typeid(*this) == typeid(T);
    }

    // Process-wide serial number: the first operation of the process has 1.
    const std::uint32_t FOperationID;
};

// Wraps a new operation in its first reference.
template <class T, class... Args>
kv::platform::Ref<IKNNotifyOperation> KNMakeOperation(Args&&... args)
{
    return kv::platform::Ref<IKNNotifyOperation>(new T(std::forward<Args>(args)...));
}

// ---- Stream types and the registries -----------------------------------------

// The interface of every pin, as a delivery receives it. Pins are not
// reference-counted: the interface only leads to the pin.
class IKNStream {
public:
    static constexpr kv::platform::Guid IID = kv::platform::Guid::Parse("{FA269E4D-8D73-416A-9056-E405C52108CF}");
    virtual TKNBasicPin* StreamPin() = 0;

protected:
    ~IKNStream() = default;
};

// A delivery method: the receiving pin, the connection's type, the
// operation and the state flags. Empty when no method is set.
using TKNSubmit = std::function<TKNNotifyResult(IKNStream* Handler, PDataTypeID DataTypeID,
                                                IKNNotifyOperation* Operation, TKNNotifyState State)>;
// A registered delivery function: the sending pin first.
using TKNStreamDispatchFunction = TKNNotifyResult (*)(TKNBasicPin* Sender, IKNStream* Handler, PDataTypeID DataTypeID,
                                                      IKNNotifyOperation* Operation, TKNNotifyState State);
// A converter class: its virtual constructor.
using TKNFormatConverterClass = TKNFormatConverter* (*)();

int FindOrAddStreamType(const kv::platform::Guid& AID);
void RegisterStreamTypeName(const kv::platform::Guid& AID, const std::string& AName);
void RegisterStreamTypeDispatcher(const kv::platform::Guid& AID, TKNStreamDispatchFunction AFunction);
// Null when the type is not registered or has no function.
TKNStreamDispatchFunction GetStreamTypeDispatcher(const kv::platform::Guid& AID);
int FindFormatConverterIndex(const kv::platform::Guid& AFrom, const kv::platform::Guid& ATo);
void RegisterFormatConverter(const kv::platform::Guid& AFrom, const kv::platform::Guid& ATo,
                             TKNFormatConverterClass AClass);
TKNFormatConverterClass GetFormatConverter(const kv::platform::Guid& AFrom, const kv::platform::Guid& ATo);
struct TKNFormatConverterRecord {
    kv::platform::Guid From;
    kv::platform::Guid To;
    TKNFormatConverterClass Class;
};
// A copy of the converter registry in registration order.
std::vector<TKNFormatConverterRecord> KNFormatConverters();
std::string GUIDToText(const kv::platform::Guid& AID);
// "NIL ID" for the null GUID, the registered name, or the GUID's text.
std::string StreamTypeToName(const kv::platform::Guid& AID);
// The form that holds AComponent: walking up the owner chain, the first
// component that is a form, has no owner or is owned by the application.
kv::platform::Component* GetRootComponent(kv::platform::Component* AComponent);

// The stream types of one pin in its order of preference; a GUID occurs
// at most once. Guarded by the owning pin's lock.
class TKNPinStreamType {
public:
    struct Entry {
        kv::platform::Guid ID;
        TKNSubmit Method;
    };
    virtual ~TKNPinStreamType() = default;

    void AddType(const kv::platform::Guid& AID, TKNSubmit AMethod);
    void RemoveType(const kv::platform::Guid& AID);
    void ClearTypes() { Types.clear(); }
    void SwapPosition(int I, int J);
    const kv::platform::Guid& GetID(int I) const { return Types[static_cast<std::size_t>(I)].ID; }
    const TKNSubmit& GetSubmitFunc(int I) const { return Types[static_cast<std::size_t>(I)].Method; }
    int GetLength() const { return static_cast<int>(Types.size()); }
    int IndexOf(const kv::platform::Guid& AID) const;

    std::vector<Entry> Types;
};

class TKNPinTypeRestricted : public TKNPinStreamType {
public:
    bool Ordered = false;
};

// ---- Entry and dependency lists -------------------------------------------------

struct TKNPinEntry {
    TKNBasicPin* ConnectionPin = nullptr;  // receives the operations (a converter's input when one sits between)
    TKNBasicPin* RealPin = nullptr;        // the pin at the other end
    TKNBasicPin* NotifyAfterPin = nullptr;
    kv::platform::Guid ConnectedID;
    TKNSubmit SubmitFunction;
    std::int32_t ModificationLevel = 0;
};

class TKNPinEntryList {
public:
    TKNPinEntry& Add();
    void Remove(const TKNPinEntry* AItem);
    void Delete(int AIndex);
    void Clear() { FItems.clear(); }
    // Appends copies without their after-pins.
    void CopyFromList(const TKNPinEntryList& AList);
    TKNPinEntry* GetItemByPin(const TKNBasicPin* APin) const;
    int Count() const { return static_cast<int>(FItems.size()); }
    TKNPinEntry& operator[](int AIndex) const { return *FItems.at(static_cast<std::size_t>(AIndex)); }
    std::vector<std::unique_ptr<TKNPinEntry>>& Items() { return FItems; }

private:
    std::vector<std::unique_ptr<TKNPinEntry>> FItems;
};

// Which dependant list of a sink pin a sink-pin list keeps up to date.
enum class TKNDependantKind { Function, DataType };

// The sink pins of a source pin's component that its output follows; each
// sink pin lists the owner among its dependants of the same kind.
class TKNSinkPinList {
public:
    TKNSinkPinList(TKNSourcePin* AOwner, TKNDependantKind AKind) : FOwner(AOwner), FKind(AKind) {}
    int Count() const;
    TKNBasicSinkPin* Items(int AIndex) const;
    bool Contains(const TKNBasicPin* APin) const;
    void Add(TKNBasicSinkPin* APin);
    void Remove(TKNBasicSinkPin* APin);

protected:
    std::vector<TKNBasicSinkPin*> FList;
    TKNSourcePin* FOwner;
    TKNDependantKind FKind;
};

// Sink pins from whose data the owner's output is computed.
class TKNFunctionSinkPinList final : public TKNSinkPinList {
public:
    explicit TKNFunctionSinkPinList(TKNSourcePin* AOwner) : TKNSinkPinList(AOwner, TKNDependantKind::Function) {}
};

// Sink pins whose stream type the owner's output follows. Type negotiation
// consults it, but nothing in the program adds to it: it stays empty.
class TKNDataTypeSinkPinList final : public TKNSinkPinList {
public:
    explicit TKNDataTypeSinkPinList(TKNSourcePin* AOwner) : TKNSinkPinList(AOwner, TKNDependantKind::DataType) {}
};

// ---- Pin bases ----------------------------------------------------------------

// An object with its own lock.
class TKNObject : public kv::platform::Persistent {
public:
    TKNObject();
    KV_DECLARE_CLASS()

    virtual TKNSection ReadLock() { return FIntLock->ReadSection(nullptr); }
    virtual TKNSection WriteLock() { return FIntLock->WriteSection(nullptr); }
    virtual TKNSection UnlockAll() { return FIntLock->UnlockAll(); }
    bool SkipsAssignByProperty() const override { return true; }

protected:
    // AQuery() under the object's lock: without a section object when the
    // lock is taken at once (the frequent case, e.g. a connection check per
    // buffer), else in a read section.
    template <class F>
    auto LockedRead(F AQuery)
    {
        if (FIntLock->TryHoldAtOnce()) {
            TKNLock::THold hold(*FIntLock);
            return AQuery();
        }
        auto section = ReadLock();
        return AQuery();
    }

    kv::platform::Ref<TKNLock> FIntLock;
};

class TKNPinObject : public TKNObject {
public:
    KV_DECLARE_CLASS()
    virtual void PinRemoved(TKNBasicPin*) {}
    virtual void ReplaceAfterPin(TKNBasicPin*, TKNBasicPin*) {}
    virtual bool SetAfterPinByName(TKNBasicPin*, const std::string&) { return false; }
    virtual std::string GetAfterPinDisplayName(TKNBasicPin*) { return {}; }
};

enum class TKNPinType { ptSource, ptSink, ptState, ptMultiSink, ptDispatcher };

// The result of a type negotiation: the type towards the next pin, and a
// converter class to create or an existing converter to reuse.
struct TKNConnectionType {
    kv::platform::Guid ID;
    TKNFormatConverterClass ConverterClass = nullptr;
    TKNFormatConverter* Converter = nullptr;
};

class TKNBasicPin : public TKNPinObject, public IKNStream {
public:
    TKNBasicPin();
    ~TKNBasicPin() override;
    KV_DECLARE_CLASS()

    void AfterConstruction() override;
    void BeforeDestruction() override;
    // Freed from a handler that this pin serves (a delivery through it is
    // further up the calling thread's stack), the pin is cut off at once and
    // the object goes when that delivery returns.
    void Free() override;
    TKNBasicPin* StreamPin() override { return this; }

    virtual kv::platform::Component* GetOwnerComponent() const { return nullptr; }
    kv::platform::Persistent* GetOwner() const override { return GetOwnerComponent(); }
    virtual bool IsRootDestroying() const { return false; }
    virtual void PinDisconnecting(TKNBasicPin*, bool /*AKeepLink*/) {}
    virtual void PinConnected(TKNBasicPin*, TKNBasicPin* /*AAfter*/) {}
    virtual void PinDisconnected() {}
    virtual bool CanConnectInternal(TKNBasicPin* APin, bool ACheck) = 0;
    virtual TKNPinType GetPinType() const = 0;
    virtual TKNBasicPin* GetAfterPin(TKNBasicPin* APin);
    virtual bool DirectDependsOn(TKNBasicPin* APin) { return DependsOn(APin); }
    virtual kv::platform::Guid GetConnectionID(TKNBasicPin*) { return GUID_NULL; }
    virtual std::string GetRootName();
    virtual kv::platform::Component* GetRoot() const { return GetRootComponent(GetOwnerComponent()); }
    virtual std::string GetName() = 0;
    virtual std::string GetSaveName() { return GetName(); }
    std::string GetOwnerName();
    virtual std::string GetFullName(bool AWithRoot) = 0;
    virtual std::string GetFullIdentName(bool AWithRoot) = 0;
    virtual bool DependsOn(TKNBasicPin* APin) = 0;
    virtual bool IsCompatible(TKNBasicPin* APin, bool ACheck) = 0;
    virtual bool IsConnected() { return IsStateConnected(); }
    virtual bool IsStateConnected();
    virtual bool IsConnectedTo(TKNBasicPin* APin) { return IsConnectedByStateTo(APin); }
    virtual bool IsConnectedToAfter(TKNBasicPin* APin, TKNBasicPin* AAfter)
    {
        return IsConnectedByStateToAfter(APin, AAfter);
    }
    bool IsConnectedToState(TKNStateDispatcher* ADispatcher);
    virtual bool IsConnectedByStateTo(TKNBasicPin* APin);
    virtual bool IsConnectedByStateToAfter(TKNBasicPin* APin, TKNBasicPin* AAfter);
    virtual bool IsConnectedByConverterTo(TKNBasicPin*) { return false; }
    bool ConnectByState(TKNBasicPin* APin) { return ConnectByStateAfter(APin, nullptr); }
    virtual bool ConnectByStateAfter(TKNBasicPin* APin, TKNBasicPin* AAfter);
    bool Connect(TKNBasicPin* APin) { return ConnectAfter(APin, nullptr); }
    virtual bool ConnectAfter(TKNBasicPin* APin, TKNBasicPin* AAfter);
    virtual bool CanConnectAfter(TKNBasicPin* APin, TKNBasicPin* AAfter, bool ACheck);
    bool CanConnectTo(TKNBasicPin* APin, bool ACheck) { return CanConnectInternal(APin, ACheck); }
    virtual void Disconnect();
    virtual void DisconnectFrom(TKNBasicPin* APin);
    virtual TKNNotifyResult Notify(IKNNotifyOperation*) { return 0; }
    virtual int GetConnectedPinCount() { return 0; }
    virtual TKNBasicPin* GetConnectedPin(int) { return nullptr; }
    // The pin after which connected pin I is served (its after-pin), or null.
    virtual TKNBasicPin* GetConnectedPinAfter(int I) { return GetAfterPin(GetConnectedPin(I)); }
    int GetConnectedDispatcherCount();
    TKNStateDispatcher* GetConnectedDispatcher();
    virtual std::string GetConnectionDisplayName();
    bool ConnectToState(TKNStateDispatcher* ADispatcher) { return ConnectToStateAfter(ADispatcher, nullptr); }
    virtual bool ConnectToStateAfter(TKNStateDispatcher* ADispatcher, TKNBasicPin* AAfter);
    virtual TKNStateDispatcher* CreateDispatcher(kv::platform::Component* ARoot);
    virtual TKNStateDispatcher* CreateNamedDispatcher(const std::string& AName, bool ADesign);
    virtual bool IsDesigning() const = 0;
    virtual void NotifyState(IKNNotifyOperation*, TKNNotifyState, TKNBasicPin*) {}
    virtual void StateConnected() {}
    // 0 when the pin receives ID, else the no-interface code 0x80004002.
    virtual std::int32_t QueryStreamType(const kv::platform::Guid& ID)
    {
        return QueryInterface(ID) ? 0 : E_NOINTERFACE;
    }
    // Whether the pin implements the interface ID (stream types included).
    virtual bool QueryInterface(const kv::platform::Guid& ID) { return ID == IKNStream::IID; }
    // The method of the stream-type interfaces that the pin answers, when
    // its class has one (a faster way than a cast across the hierarchy).
    virtual IKNDataStream* GetDataStream() { return nullptr; }

    static constexpr std::int32_t E_NOINTERFACE = static_cast<std::int32_t>(0x80004002u);

    // ---- Stored links (main thread, while a form description is read or written)
    // "Form", "State", then the links of the pin's kind.
    void DefineProperties(kv::platform::Filer& AFiler) override;
    // Takes over the links of the placeholders that stand for this pin.
    virtual void ResolvePlaceholders() {}
    virtual bool HasStateData();
    virtual bool HasStateConverter() { return false; }
    virtual bool HasFormData() { return HasStateData(); }
    // Reads "SinkPins" or "SourcePin" (nothing here).
    virtual void ReadLinks(kv::platform::Reader&) {}
    // The "State" value: a dispatcher name, or a list for a group that spans forms.
    virtual void ReadState(kv::platform::Reader& AReader);
    virtual void WriteState(kv::platform::Writer& AWriter);
    // The pin's item of its pin list's "Pins".
    virtual void WritePinEntry(kv::platform::Writer& AWriter);
    // A source's "Sinks" and its list, a sink's source reference; false when nothing was written.
    virtual bool WriteLinks(kv::platform::Writer&) { return false; }
    // Joins the named dispatcher of this pin's root (made when missing).
    virtual bool ConnectToStateName(const std::string& AName);
    // The editor's link by text; false here.
    virtual bool SetConnectionName(int /*AIndex*/, const std::string& /*AName*/) { return false; }
    // Whether AName is the text of this pin's link.
    virtual bool IsLinkedTo(const std::string& AName);
    virtual bool CanJoinDispatcher(TKNStateDispatcher* ADispatcher, bool ACheck);
    // Whether the pin may join ADispatcher (every member checked).
    bool CanConnectToState(TKNStateDispatcher* ADispatcher) { return CanJoinDispatcher(ADispatcher, true); }
    // A stored name with its form part (the stored "Form") replaced by the
    // name of the pin's current root.
    std::string QualifyName(const std::string& AName);

    TKNPinList* OwnerPinList() const { return FOwnerPinList; }
    bool GetIsRealPin() const;
    IKNDestroyLock* DestroyLockObject() const { return FDestroyLock.get(); }

    TKNBasicPin** CurrentEditorPtr = nullptr;
    void* FCustomData = nullptr;

protected:
    friend class TKNPinList;
    friend class TKNStateDispatcher;
    // Makes (or reuses) the converter of AType between the group's member
    // AState (may be null) and the sink ASink: the converter's output feeds
    // ASink, its input joins the group as the member that stands for ASink.
    static void JoinThroughConverter(TKNStateDispatcher* ADispatcher, TKNBasicPin* AState, TKNSinkPin* ASink,
                                     TKNBasicPin* AAfter, const TKNConnectionType& AType);
    TKNPinList* FOwnerPinList = nullptr;
    std::string FLoadFormName;
    kv::platform::Ref<TKNDestroyLock> FDestroyLock;
    TKNStateDispatcher* FDispatcher = nullptr;

public:
    // The registry's bookkeeping (under its section): creation order, the
    // place in the list of live pins, and whether it is still listed.
    std::uint64_t FSerial = 0;
    std::list<TKNBasicPin*>::iterator FRegistryPlace;
    bool FRegistered = false;
    kv::platform::Component* FIndexedOwner = nullptr;
    std::vector<std::string> FIndexedNames;  // a placeholder's

protected:
    // Puts this pin among those told when any pin goes (a link names an after-pin).
    void NoteAfterPinHolder();
    // The pins that may keep a reference to this one apart from its links
    // (which Disconnect has dropped) and their after-pins: told by
    // BeforeDestruction, with the placeholders and the dispatchers.
    virtual std::vector<TKNBasicPin*> PinsThatMayNameThis() { return {}; }
};

class TKNPin : public TKNBasicPin {
public:
    // AOwnerLock: the owner component's lock (CreateLock), or null.
    explicit TKNPin(kv::platform::Component* AOwner, IKNLock* AOwnerLock = nullptr);
    ~TKNPin() override;
    KV_DECLARE_CLASS()

    TKNSection ReadLock() override { return FIntLock->ReadSection(FOwnerLock.get()); }
    TKNSection WriteLock() override { return FIntLock->WriteSection(FOwnerLock.get()); }

    kv::platform::Component* GetOwnerComponent() const override { return FOwner; }
    bool IsRootDestroying() const override;
    bool IsDesigning() const override;
    std::string GetRootName() override;
    std::string GetName() override;
    std::string GetSaveName() override;
    std::string GetFullName(bool AWithRoot) override;
    std::string GetFullIdentName(bool AWithRoot) override;
    bool CanConnectInternal(TKNBasicPin* APin, bool ACheck) override;
    bool IsCompatible(TKNBasicPin* APin, bool ACheck) override;
    kv::platform::Guid GetConnectionID(TKNBasicPin* APin) override { return GetStateConnectionType(APin); }
    TKNNotifyResult Notify(IKNNotifyOperation* AOperation) override;
    void NotifyState(IKNNotifyOperation* AOperation, TKNNotifyState AState, TKNBasicPin* AOnlyPin) override;

    void AddType(const kv::platform::Guid& AID, TKNSubmit AMethod = nullptr);
    void ClearTypes();
    // The method this pin delivers type AID with: the entry's own, else the
    // registry's through DefaultNotifyDispatcher; empty for an unknown type.
    TKNSubmit GetSubmitFunction(const kv::platform::Guid& AID);
    TKNNotifyResult DefaultNotifyDispatcher(IKNStream* Handler, PDataTypeID DataTypeID, IKNNotifyOperation* Operation,
                                            TKNNotifyState State);
    std::string GetConnectionName(TKNBasicPin* APin);
    // The state connection towards APin: this pin's offered types from the
    // last to the first, the first that APin receives; else, with
    // AUseRegistry and APin a sink, an output type of one of the
    // dispatcher's converters (reused) or the from-type of a registered
    // converter (its class); null otherwise.
    TKNConnectionType FindStateConnectionType(TKNBasicPin* APin, bool AUseRegistry);
    // FindStateConnectionType with the registry allowed.
    kv::platform::Guid GetStateConnectionType(TKNBasicPin* APin);
    // The state type towards the dispatcher's first member; null without one.
    virtual kv::platform::Guid GetPrimaryConnectionID();
    void ResolvePlaceholders() override;
    // Delivers to the state partners but AExcept (and this pin).
    void NotifyStateExcept(IKNNotifyOperation* AOperation, TKNNotifyState AState, TKNBasicPin* AOnlyPin,
                           TKNBasicPin* AExcept);
    // Reorders L like this pin's own type list (once).
    void OrderTypesLike(TKNPinTypeRestricted& L);
    // This pin's offered types in order.
    virtual void CollectTypes(TKNPinTypeRestricted& L);
    int InSending() const { return FInSending.load(); }

protected:
    // Whether a link with APin is allowed: design mode on both sides (unless
    // a converter is one of them), the state and placeholder rules, else a
    // compatible pin that does not depend on this one.
    bool CanLinkTo(TKNBasicPin* APin, bool ACheck);
    // The owner's property path to this pin ("InputPins.Pin [0]" or, as
    // ident, "InputPins._Pin0"); empty when none is found.
    std::string PropertyPath(bool AIdent);
    std::string FullName(bool AWithRoot, bool AIdent);

    kv::platform::Component* FOwner;
    std::string FLastRootName;
    TKNPinStreamType StreamType;
    std::atomic<int> FInSending{0};
    bool FIsLoaded = false;
    kv::platform::Ref<IKNLock> FOwnerLock;
};

class TKNStreamPin : public TKNPin {
public:
    using TKNPin::TKNPin;
    KV_DECLARE_CLASS()
};

// One pin offered to a link editor: its name and the pin.
struct TKNConnectablePin {
    std::string Name;
    TKNBasicPin* Pin;
};
// Flags of EnumerateConnectablePins.
inline constexpr unsigned KNEnumCompatible = 1;    // accept by IsCompatible (else by CanConnectTo)
inline constexpr unsigned KNEnumNotDependent = 4;  // with KNEnumCompatible: APin must not depend on it
// Lists the pins of the components owned by ARoot (recursively) that APin
// may link to, each named component name, ASeparator, pin path (preceded by
// APrefix and ASeparator when APrefix is given). False when the pins of
// some component could not be collected.
bool EnumerateConnectablePins(std::vector<TKNConnectablePin>& AList, kv::platform::Component* ARoot, TKNBasicPin* APin,
                              unsigned AFlags, const std::string& APrefix, const std::string& ASeparator);

class TKNSourcePin : public TKNStreamPin {
public:
    explicit TKNSourcePin(kv::platform::Component* AOwner, IKNLock* AOwnerLock = nullptr);
    ~TKNSourcePin() override;
    KV_DECLARE_CLASS()

    TKNPinType GetPinType() const override { return TKNPinType::ptSource; }
    virtual int GetSinkCount();
    virtual TKNBasicPin* GetSink(int I);
    int GetConverterCount();
    virtual bool CanConnectSinkType(TKNBasicPin* ASink, bool AUseConverters);
    virtual void NotifyNewLink(TKNBasicPin* ASink, const TKNSubmit& AMethod);
    virtual void RetypeSink(TKNBasicPin* ASink);
    virtual bool HasSinks();
    virtual bool ConnectSink(TKNBasicPin* ASink, TKNBasicPin* AAfter);

    bool ConnectAfter(TKNBasicPin* ASink, TKNBasicPin* AAfter) override;
    bool CanConnectAfter(TKNBasicPin* ASink, TKNBasicPin* AAfter, bool ACheck) override;
    bool CanConnectInternal(TKNBasicPin* APin, bool ACheck) override;
    void PinConnected(TKNBasicPin* ASink, TKNBasicPin* AAfter) override;
    void PinDisconnecting(TKNBasicPin* ASink, bool AKeepLink) override;
    void Disconnect() override;
    void DisconnectFrom(TKNBasicPin* ASink) override;
    TKNNotifyResult Notify(IKNNotifyOperation* AOperation) override { return NotifySinks(nullptr, AOperation); }
    // Delivers to the state partners, then to every sink entry (only
    // AOnlyPin's when given). Raises EKNException past 200 nested sends.
    TKNNotifyResult NotifySinks(TKNBasicPin* AOnlyPin, IKNNotifyOperation* AOperation);
    // NotifySinks(ASink, AOperation) for a sink whose link this thread is
    // tearing down: delivered also while this thread holds the destroy
    // sections of this pin and of ASink (DestroyLock before a disconnect).
    TKNNotifyResult NotifyLeavingSink(TKNBasicPin* ASink, IKNNotifyOperation* AOperation);

    bool IsConnected() override;
    bool IsConnectedTo(TKNBasicPin* APin) override;
    bool IsConnectedToAfter(TKNBasicPin* APin, TKNBasicPin* AAfter) override;
    bool IsConnectedByConverterTo(TKNBasicPin* APin) override;
    kv::platform::Guid GetConnectionID(TKNBasicPin* APin) override;
    kv::platform::Guid GetPrimaryConnectionID() override;
    TKNBasicPin* GetAfterPin(TKNBasicPin* ASink) override;
    std::string GetAfterPinDisplayName(TKNBasicPin* ASink) override;
    bool IsCompatible(TKNBasicPin* APin, bool ACheck) override;
    bool DirectDependsOn(TKNBasicPin* APin) override;
    bool DependsOn(TKNBasicPin* APin) override;
    std::string GetConnectionDisplayName() override;
    int GetConnectedPinCount() override { return GetSinkCount(); }
    TKNBasicPin* GetConnectedPin(int I) override { return GetSink(I); }
    void PinRemoved(TKNBasicPin* APin) override;
    void ReplaceAfterPin(TKNBasicPin* AOld, TKNBasicPin* ANew) override;

    // "SinkPins".
    void DefineProperties(kv::platform::Filer& AFiler) override;
    bool HasFormData() override { return HasStateData() || HasSinks(); }
    void ReadLinks(kv::platform::Reader& AReader) override;
    bool WriteLinks(kv::platform::Writer& AWriter) override;
    // Writes the sink references in delivery order.
    void WriteSinkPins(kv::platform::Writer& AWriter);
    // Links the pin whose name equals AName among the pins of this pin's
    // root that may link to it; an empty AName disconnects.
    bool SetConnectionName(int AIndex, const std::string& AName) override;
    // Puts the entries of ASinks first, in that order (the stored delivery order).
    void OrderSinksLike(const std::vector<TKNBasicPin*>& ASinks);
    // Moves ASink's entry to the place of AOld's entry (a placeholder handing over).
    void MoveSinkEntry(TKNBasicPin* ASink, TKNBasicPin* AOld);

    TKNFunctionSinkPinList& FunctionSources() { return FFunctionSources; }
    // The sinks of its function and data-type lists (they list it back).
    std::vector<TKNBasicPin*> PinsThatMayNameThis() override;
    // The converters this pin made, under the read lock.
    std::vector<TKNFormatConverter*> GetConverters();
    TKNDataTypeSinkPinList& DataTypeSources() { return FDataTypeSources; }
    // The modification levels of the entries in delivery order (diagnostics).
    std::vector<std::int32_t> ModificationLevels();
    bool FInEditor = false;

protected:
    friend class TKNSinkPin;
    TKNNotifyResult DeliverToSinks(TKNBasicPin* AOnlyPin, IKNNotifyOperation* AOperation, bool AToLeavingSink);
    void DisconnectOne(TKNBasicPin* ASink);
    void ReorderSinks();
    // Removes ASink's entry and the converters that then serve nothing.
    void RemoveSinkEntry(TKNBasicPin* ASink);

    TKNPinEntryList FSinkPins;
    std::vector<kv::platform::Owned<TKNFormatConverter>> FFormatConverters;
    TKNFunctionSinkPinList FFunctionSources{this};
    TKNDataTypeSinkPinList FDataTypeSources{this};
    bool FInDependOn = false;
    bool FInDisconnect = false;
};

class TKNBasicSinkPin : public TKNStreamPin {
public:
    using TKNStreamPin::TKNStreamPin;
    KV_DECLARE_CLASS()

    TKNPinType GetPinType() const override { return TKNPinType::ptSink; }
    // True for an untyped sink, else whether an upstream type exists.
    virtual bool CanAcceptFrom(TKNBasicPin* ASource, bool AUseConverters);
    bool IsUntyped();
    void AddDependant(TKNDependantKind AKind, TKNSourcePin* APin);
    void RemoveDependant(TKNDependantKind AKind, TKNSourcePin* APin);
    void AddFunctionDependant(TKNSourcePin* APin) { AddDependant(TKNDependantKind::Function, APin); }
    void RemoveFunctionDependant(TKNSourcePin* APin) { RemoveDependant(TKNDependantKind::Function, APin); }
    void AddDataTypeDependant(TKNSourcePin* APin) { AddDependant(TKNDependantKind::DataType, APin); }
    void RemoveDataTypeDependant(TKNSourcePin* APin) { RemoveDependant(TKNDependantKind::DataType, APin); }
    void PinRemoved(TKNBasicPin* APin) override;
    bool FIgnoreUpstream = false;
    // The sources that list it as a function or data-type source.
    std::vector<TKNBasicPin*> PinsThatMayNameThis() override;

protected:
    std::vector<TKNSourcePin*>& Dependants(TKNDependantKind AKind)
    {
        return AKind == TKNDependantKind::Function ? FFunctionDependants : FDataTypeDependants;
    }
    std::vector<TKNSourcePin*> FFunctionDependants;
    std::vector<TKNSourcePin*> FDataTypeDependants;
};

class TKNSinkPin : public TKNBasicSinkPin {
public:
    explicit TKNSinkPin(kv::platform::Component* AOwner, IKNLock* AOwnerLock = nullptr);
    ~TKNSinkPin() override;
    KV_DECLARE_CLASS()

    bool ConnectAfter(TKNBasicPin* ASource, TKNBasicPin* AAfter) override;
    bool CanConnectAfter(TKNBasicPin* ASource, TKNBasicPin* AAfter, bool ACheck) override;
    bool CanConnectInternal(TKNBasicPin* APin, bool ACheck) override;
    bool IsCompatible(TKNBasicPin* APin, bool ACheck) override;
    void Disconnect() override;
    void DisconnectFrom(TKNBasicPin* APin) override;
    void PinDisconnecting(TKNBasicPin* ASource, bool AKeepLink) override;
    // The upstream send, towards the source.
    TKNNotifyResult Notify(IKNNotifyOperation* AOperation) override;
    void PinRemoved(TKNBasicPin* APin) override;
    void Assign(kv::platform::Persistent* ASource) override;
    // Forgets the source on both sides (before joining a state group).
    void DropSourceLink();

    bool IsConnected() override;
    bool IsConnectedTo(TKNBasicPin* APin) override;
    bool IsConnectedByConverterTo(TKNBasicPin* APin) override;
    kv::platform::Guid GetConnectionID(TKNBasicPin*) override;
    bool DirectDependsOn(TKNBasicPin* APin) override;
    bool DependsOn(TKNBasicPin* APin) override;
    std::string GetConnectionDisplayName() override;
    int GetConnectedPinCount() override { return GetUpstreamPin() ? 1 : 0; }
    TKNBasicPin* GetConnectedPin(int) override { return GetUpstreamPin(); }
    kv::platform::Guid GetPrimaryConnectionID() override;
    // A state member joins through its partners (the first that takes it).
    bool ConnectToStateAfter(TKNStateDispatcher* ADispatcher, TKNBasicPin* AAfter) override;

    // "SourcePin" and "StateConverter".
    void DefineProperties(kv::platform::Filer& AFiler) override;
    bool HasStateConverter() override;
    bool HasFormData() override { return HasStateData() || HasSourcePinData(); }
    // It has a source, no state data and no state converter.
    virtual bool HasSourcePinData();
    void ReadLinks(kv::platform::Reader& AReader) override;
    bool WriteLinks(kv::platform::Writer& AWriter) override;
    virtual void WriteSourcePin(kv::platform::Writer& AWriter);
    virtual void ReadStateConverter(kv::platform::Reader& AReader);
    virtual void WriteStateConverter(kv::platform::Writer& AWriter);
    // Joins the dispatcher AName through a new converter from AFrom to ATo;
    // false (nothing made) when no such converter is registered.
    bool JoinStateThroughConverter(const std::string& AName, const kv::platform::Guid& AFrom,
                                   const kv::platform::Guid& ATo);
    // Links to the source named AName (qualified by the stored form; a
    // placeholder when it does not exist yet); "nil" disconnects.
    bool TryLinkTo(int AIndex, const std::string& AName, TKNBasicPin* AAfter, const std::string& ADisplayName);
    // The editor's setter: empty or "(Disconnected)" disconnects; else a
    // source by name, else a state dispatcher by name.
    bool SetConnectionName(int AIndex, const std::string& AName) override;
    bool IsLinkedTo(const std::string& AName) override;
    std::string GetSourceConnectionTypeName();

    virtual void RetypeChain(const kv::platform::Guid& ID);
    virtual void RetypeSelf();
    // RetypeSelf with the type that the delivering pin uses towards this pin.
    void RetypeSelfPreferring(const kv::platform::Guid& APreferred);
    TKNBasicPin* GetUpstreamPin();
    std::string GetConnectionTypeName();
    TKNBasicPin* SourcePin() { return GetUpstreamPin(); }
    TKNFormatConverter* FormatConverter();
    kv::platform::Guid DownStreamID();
    kv::platform::Guid UpStreamID();
    TKNBasicPin* ConnectionSourcePin();

protected:
    friend class TKNSourcePin;
    friend class TKNUnloadedPin;
    friend class TKNBasicPin;
    // Drops the current source (the sink's lock is held by the caller and
    // released while the source's is taken); returns the old source.
    TKNBasicPin* DropSource(TKNSection& ASection);

    TKNBasicPin* FConnectionSourcePin = nullptr;
    TKNBasicPin* FRealSourcePin = nullptr;
    TKNBasicPin* FIntRealSourcePin = nullptr;
    TKNSubmit FSubmitFunction;
    kv::platform::Guid FConnectedID;
    bool FInConnect = false;
};

// Type negotiation between ASource and the next pin ASink.
TKNConnectionType FindConnectionType(TKNPin* ASource, TKNBasicPin* ASink, bool AUseConverters, bool AUseRegistry);
// The type of upstream sends from ASink to ASource; APreferred wins when allowed.
kv::platform::Guid ChooseConnectionType(TKNBasicPin* ASink, TKNPin* ASource, const kv::platform::Guid& APreferred);
