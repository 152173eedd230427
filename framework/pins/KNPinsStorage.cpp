// Stored pin links: the entries that pins and pin lists add to their
// owner's form description, the look-up of pins by name, and the links
// made by name (editors and the form reader).
//
// Names are stored with the root form's name in front; a pin reads "Form"
// first and replaces that stored form name by its current root's name in
// every name it reads afterwards. A named pin that does not exist yet is
// stood for by a placeholder that hands its links over when the pin comes.
#include <algorithm>

#include "framework/pins/KNPins.h"
#include "framework/pins/KNPinsInternal.h"
#include "platform/FormDescription.h"

using namespace kv::platform;

namespace {

using Kind = FormValue::Kind;

// A pin named in a stored link: its ident name, its display name (empty
// when equal) and the sink after which it is delivered (empty for none).
struct TKNPinRef {
    // Always set by each of the three readers; when Display is empty it doubles as the display
    // name through DisplayOrIdent.
    std::string Ident;
    std::string Display;
    std::string After;
    // Lets a look-up or creation always get a display name: a ref read as the bare ident Src.Out
    // gives Src.Out here, so GetByNameCreate tries that name both by ident and by display.
    const std::string& DisplayOrIdent() const { return Display.empty() ? Ident : Display; }
};

// Ident | (Ident After) | (Ident "Display") | (Ident After "Display")
TKNPinRef ReadSinkRef(Reader& AReader)
{
    // The bare short form returns with After and Display both empty.
    TKNPinRef ref;
    if (AReader.NextValue() != Kind::List) {
        ref.Ident = AReader.ReadIdent();
        return ref;
    }
    AReader.ReadListBegin();
    ref.Ident = AReader.ReadIdent();
    // The second element counts as After only when it is an ident; a string there is the display
    // text. So (Src.A "A b") leaves After empty, and (Src.A Snk.B "A b") gives After "Snk.B" and
    // Display "A b".
    if (!AReader.EndOfList() && AReader.NextValue() == Kind::Ident)
        ref.After = AReader.ReadIdent();
    if (!AReader.EndOfList())
        ref.Display = AReader.ReadString();
    AReader.ReadListEnd();
    return ref;
}

// Ident | (Ident "Display")
void ReadPlainRef(Reader& AReader, TKNPinRef& ARef)
{
    // Unlike the sink form, the list form here must hold exactly an ident followed by a display
    // string.
    if (AReader.NextValue() != Kind::List) {
        ARef.Ident = AReader.ReadIdent();
        return;
    }
    AReader.ReadListBegin();
    ARef.Ident = AReader.ReadIdent();
    ARef.Display = AReader.ReadString();
    AReader.ReadListEnd();
}

// Ident | (Ident "Display") | ((Ident After)) | (((Ident "Display") After))
TKNPinRef ReadSourceRef(Reader& AReader)
{
    // The After form needs two list levels, so the first element being a list is what tells it
    // apart from (Ident "Display").
    TKNPinRef ref;
    if (AReader.NextValue() != Kind::List) {
        ref.Ident = AReader.ReadIdent();
        return ref;
    }
    AReader.ReadListBegin();
    if (AReader.NextValue() == Kind::List) {
        AReader.ReadListBegin();
        // Inside the inner list the plain ref may itself be a bare ident or an (Ident "Display")
        // list; the After ident follows it.
        ReadPlainRef(AReader, ref);
        ref.After = AReader.ReadIdent();
        AReader.ReadListEnd();
    } else {
        // Without the inner list a display string is required, so (Ident After) is not a valid
        // source form.
        ref.Ident = AReader.ReadIdent();
        ref.Display = AReader.ReadString();
    }
    AReader.ReadListEnd();
    return ref;
}

void WritePlainRef(Writer& AWriter, TKNBasicPin* APin)
{
    const std::string ident = APin->GetFullIdentName(true);
    const std::string display = APin->GetFullName(true);
    // Equal names give the shortest form, a bare ident; ReadPlainRef reads it back with an empty
    // Display, so DisplayOrIdent yields the ident again.
    if (ident == display) {
        AWriter.WriteIdent(ident);
        return;
    }
    AWriter.WriteListBegin();
    AWriter.WriteIdent(ident);
    AWriter.WriteString(display);
    AWriter.WriteListEnd();
}

void WriteSinkRef(Writer& AWriter, TKNBasicPin* ASink, TKNBasicPin* AAfter)
{
    const std::string ident = ASink->GetFullIdentName(true);
    const std::string display = ASink->GetFullName(true);
    // A list is needed as soon as there is an After pin or a display name that differs from the
    // ident.
    if (!AAfter && ident == display) {
        AWriter.WriteIdent(ident);
        return;
    }
    // The order ident, After ident, display string matches ReadSinkRef, which tells After from
    // display only by value kind.
    AWriter.WriteListBegin();
    AWriter.WriteIdent(ident);
    if (AAfter)
        AWriter.WriteIdent(AAfter->GetFullIdentName(true));
    if (ident != display)
        AWriter.WriteString(display);
    AWriter.WriteListEnd();
}

void WriteSourceRef(Writer& AWriter, TKNBasicPin* ASource, TKNBasicPin* AAfter)
{
    // Without an After pin the source is stored exactly as a plain ref.
    if (!AAfter) {
        WritePlainRef(AWriter, ASource);
        return;
    }
    // The doubled list makes the first element that ReadSourceRef sees a list, which selects its
    // After branch.
    AWriter.WriteListBegin();
    AWriter.WriteListBegin();
    WritePlainRef(AWriter, ASource);
    AWriter.WriteIdent(AAfter->GetFullIdentName(true));
    AWriter.WriteListEnd();
    AWriter.WriteListEnd();
}

// A "State" value: the dispatcher's name, or (name refs...) for a group
// that spans forms; the member references are skipped.
std::string ReadStateName(Reader& AReader)
{
    // The short form is a string, not an ident, unlike pin references.
    if (AReader.NextValue() != Kind::List)
        return AReader.ReadString();
    AReader.ReadListBegin();
    std::string name = AReader.ReadString();
    // The member references are read and dropped so that the reader ends up past this value;
    // WriteState writes one for each member from another root.
    while (!AReader.EndOfList()) {
        TKNPinRef skipped;
        ReadPlainRef(AReader, skipped);
    }
    AReader.ReadListEnd();
    return name;
}

// Replaces AFormName and its dot at the front of AName by ARootName's.
std::string Qualify(const std::string& AName, const std::string& AFormName, const std::string& ARootName)
{
    // Only a prefix that is the whole form name followed by a dot is replaced. With form "Form1"
    // and root "Main", "Form1.Btn.Out" becomes "Main.Btn.Out". "Form10.X" stays as it is because
    // '0' follows the prefix, and so does "Form1" alone, because it is no longer than the form
    // name.
    if (AFormName.empty() || AName.size() <= AFormName.size() || AName.compare(0, AFormName.size(), AFormName) != 0 ||
        AName[AFormName.size()] != '.')
        return AName;
    return ARootName + AName.substr(AFormName.size());
}

std::string AfterFirstDot(const std::string& AName)
{
    // "Main.Btn.Out" gives "Btn.Out"; a name without a dot is returned whole.
    const auto dot = AName.find('.');
    return dot == std::string::npos ? AName : AName.substr(dot + 1);
}

// Calls AVisit for each pin that a look-up of AName may find (placeholders
// among them, or only them), in the order of the list of all pins, under
// the registry's section, until it answers true.
template <class F>
TKNBasicPin* FirstPin(bool AOnlyPlaceholders, const std::string& AName, F AVisit)
{
    // The section stays held while every candidate is visited. Callers such as GetByNameCreate
    // already hold it, so here it is entered a second time.
    std::lock_guard guard(KNRegistry().Section);
    for (TKNBasicPin* p : KNPinsMaybeNamed(AName, AOnlyPlaceholders))
        if (AVisit(p))
            return p;
    return nullptr;
}

using TPinFilter = bool (*)(TKNBasicPin*);
bool AnyPin(TKNBasicPin*) { return true; }
// Excludes placeholders, so a look-up through this filter finds only pins that really exist.
bool RealPin(TKNBasicPin* P) { return !dynamic_cast<TKNUnloadedPin*>(P); }

TKNBasicPin* ByIdentName(bool AOnlyPlaceholders, Component* ARoot, const std::string& APinName,
                         TPinFilter AAccept = AnyPin)
{
    // APinName without its first dotted segment, tried as a second match below.
    const std::string bare = AfterFirstDot(APinName);
    return FirstPin(AOnlyPlaceholders, APinName, [&](TKNBasicPin* P) {
        if (!AAccept(P))
            return false;
        Component* R = P->GetRoot();
        const std::string F = P->GetFullIdentName(true);
        const std::string N = P->GetRootName();
        // When the roots agree, or either one is unknown, the pin matches by its unreplaced ident
        // name, but only if its root name equals ARoot's. Otherwise it matches when its full ident
        // name equals APinName or the bare form.
        if (!R || !ARoot || R == ARoot) {
            if ((!ARoot || ARoot->GetName() == N) && P->GetFullIdentName(false) == APinName)
                return true;
            return F == APinName || F == bare;
        }
        // A pin under a different root matches only by the exact full ident name, and only when
        // the two root names differ, so two roots with the same name are never mixed up by name.
        return ARoot->GetName() != N && F == APinName;
    });
}

TKNBasicPin* ByDisplayName(Component* ARoot, const std::string& APinName, TPinFilter AAccept = AnyPin)
{
    // Pins under another known root are never matched. Within the same root, either form of the
    // full name may match.
    return FirstPin(false, APinName, [&](TKNBasicPin* P) {
        if (!AAccept(P))
            return false;
        Component* R = P->GetRoot();
        if (R && ARoot && R != ARoot)
            return false;
        return P->GetFullName(false) == APinName || P->GetFullName(true) == APinName;
    });
}

// The real pin that APlaceholder stands for, looked up as a link names it.
TKNBasicPin* RealPinNamed(TKNUnloadedPin* APlaceholder)
{
    Component* root = APlaceholder->PlaceholderRoot();
    // Tried by ident name first, then by display name. The RealPin filter keeps a placeholder from
    // resolving to itself or to another placeholder.
    TKNBasicPin* pin = ByIdentName(false, root, APlaceholder->GetFullIdentName(true), RealPin);
    return pin ? pin : ByDisplayName(root, APlaceholder->GetFullName(true), RealPin);
}

}  // namespace

// ---- Look-ups by name ------------------------------------------------------------------

TKNBasicPin* TKNInternalPinList::GetByIdentName(Component* ARoot, const std::string& APinName)
{
    return ByIdentName(false, ARoot, APinName);
}

TKNBasicPin* TKNInternalPinList::GetByDisplayName(Component* ARoot, const std::string& APinName)
{
    return ByDisplayName(ARoot, APinName);
}

TKNUnloadedPin* TKNInternalPinList::GetPlaceholder(Component* ARoot, const std::string& APinName)
{
    // The cast holds because passing true makes the candidate list hold placeholders only.
    return static_cast<TKNUnloadedPin*>(ByIdentName(true, ARoot, APinName));
}

void KNTakeOverPlaceholders()
{
    // The list is copied under the section, and each placeholder is checked again under the
    // section before it is used, because a takeover changes the registry's list.
    std::vector<TKNUnloadedPin*> placeholders;
    {
        std::lock_guard guard(KNRegistry().Section);
        placeholders = KNRegistry().Placeholders;
    }
    for (TKNUnloadedPin* placeholder : placeholders) {
        TKNBasicPin* pin;
        {
            // A placeholder taken over meanwhile has left the list.
            std::lock_guard guard(KNRegistry().Section);
            const auto& live = KNRegistry().Placeholders;
            // A placeholder that holds a place in a pin list is left alone here.
            if (placeholder->FOwnedByList || std::find(live.begin(), live.end(), placeholder) == live.end())
                continue;
            // The look-up runs while the section is still held, so the placeholder cannot leave
            // between the check and the search. The section is released before the takeover.
            pin = RealPinNamed(placeholder);
        }
        // The pin takes over by its own rules, whichever placeholders they find.
        if (pin)
            pin->ResolvePlaceholders();
    }
}

TKNBasicPin* TKNInternalPinList::GetByNameCreate(Component* ARoot, TKNPinType AType, const std::string& APinIdentName,
                                                 const std::string& APinDisplayName, const std::string& ACreatedFrom)
{
    // An empty ident name never finds or creates anything.
    if (APinIdentName.empty())
        return nullptr;
    // The section spans both look-ups and the creation, so two callers that name the same missing
    // pin cannot each create a placeholder for it.
    std::lock_guard guard(KNRegistry().Section);
    if (TKNBasicPin* p = GetByIdentName(ARoot, APinIdentName))
        return p;
    if (TKNBasicPin* p = GetByDisplayName(ARoot, APinDisplayName))
        return p;
    // ACreatedFrom carries the full name of the pin whose stored link named this one. Callers pass
    // their own name, or nothing when a list fills places.
    return TKNUnloadedPin::Create(ARoot, AType, APinIdentName, APinDisplayName, ACreatedFrom);
}

// ---- Entries of every pin -------------------------------------------------------------------

std::string TKNBasicPin::QualifyName(const std::string& AName)
{
    std::string form;
    {
        // The form name is copied under the read lock; Qualify runs after the lock is released.
        auto section = ReadLock();
        form = FLoadFormName;
    }
    // Until "Form" has been read, FLoadFormName is empty and names pass through unchanged.
    return form.empty() ? AName : Qualify(AName, form, GetRootName());
}

// A pin joined through a state converter stores its state under "StateConverter" instead, so plain
// "State" data is not written for it.
bool TKNBasicPin::HasStateData() { return GetConnectedDispatcher() != nullptr && !HasStateConverter(); }

namespace {
// "Form": the root form's name, read into ALoadFormName under AObject's write section.
void DefineFormEntry(Filer& AFiler, TKNObject& AObject, std::string& ALoadFormName, const std::string& ARoot,
                     bool AHasData)
{
    // The write closure captures the root name as it is when the properties are defined. The entry
    // is written only when there is data and the root has a name.
    AFiler.DefineProperty(
        "Form",
        [&AObject, &ALoadFormName](Reader& r) {
            // The ident is read before the write section is taken, so the reader is never called
            // while the section is held.
            std::string form = r.ReadIdent();
            auto section = AObject.WriteLock();
            ALoadFormName = std::move(form);
        },
        [ARoot](Writer& w) { w.WriteIdent(ARoot); }, AHasData && !ARoot.empty());
}
}  // namespace

void TKNBasicPin::DefineProperties(Filer& AFiler)
{
    TKNPinObject::DefineProperties(AFiler);
    // Properties are written in the order they are defined. "Form" therefore comes before "State"
    // and before the link entries that subclasses define after calling this, and QualifyName
    // already knows the stored form name when those are read.
    DefineFormEntry(AFiler, *this, FLoadFormName, GetRootName(), HasFormData());
    AFiler.DefineProperty(
        "State", [this](Reader& r) { ReadState(r); }, [this](Writer& w) { WriteState(w); }, HasStateData());
}

void TKNBasicPin::ReadState(Reader& AReader)
{
    // Links that a placeholder collected under this pin's name are taken over before the stored
    // state is joined.
    ResolvePlaceholders();
    const std::string name = ReadStateName(AReader);
    // An empty name joins no dispatcher.
    if (!name.empty())
        ConnectToStateName(name);
}

void TKNBasicPin::WriteState(Writer& AWriter)
{
    TKNStateDispatcher* d = GetConnectedDispatcher();
    if (!d)
        return;
    // A dispatcher within one form is stored as its name string alone, the short form that
    // ReadStateName accepts.
    if (!d->IsCrosForm()) {
        AWriter.WriteString(d->Name());
        return;
    }
    AWriter.WriteListBegin();
    AWriter.WriteString(d->Name());
    const std::string root = GetRootName();
    // Only members under a root with another name are listed after the name.
    for (int i = 0; i < d->Count(); ++i)
        if (TKNBasicPin* member = d->Pins(i); member && member->GetRootName() != root)
            WritePlainRef(AWriter, member);
    AWriter.WriteListEnd();
}

void TKNBasicPin::WritePinEntry(Writer& AWriter)
{
    // The stored layout is State (state links), which ReadPins reads back. WriteLinks' result is
    // ignored, so the list may hold the state alone.
    if (HasStateData()) {
        AWriter.WriteIdent("State");
        AWriter.WriteListBegin();
        WriteState(AWriter);
        WriteLinks(AWriter);
        AWriter.WriteListEnd();
        return;
    }
    // "nil" keeps the entry's position, so later entries in the list keep their indices when read
    // back.
    if (!WriteLinks(AWriter))
        AWriter.WriteIdent("nil");
}

bool TKNBasicPin::IsLinkedTo(const std::string& AName)
{
    // Matches by the full display name of any member of the joined dispatcher, which can include
    // this pin itself.
    TKNStateDispatcher* d = GetConnectedDispatcher();
    if (!d)
        return false;
    for (int i = 0; i < d->Count(); ++i)
        if (TKNBasicPin* member = d->Pins(i); member && member->GetFullName(true) == AName)
            return true;
    return false;
}

void TKNPin::ResolvePlaceholders()
{
    // Returns early when no placeholders exist at all, which skips the three look-ups.
    if (KNUnloadedPinCount() == 0)
        return;
    Component* root = GetRoot();
    // Capped at 1000 takeovers. Each pass tries the full name, then the unreplaced full name, then
    // the ident name.
    for (int guard = 0; guard < 1000; ++guard) {
        TKNUnloadedPin* placeholder = TKNInternalPinList::GetPlaceholder(root, GetFullName(true));
        if (!placeholder)
            placeholder = TKNInternalPinList::GetPlaceholder(root, GetFullName(false));
        if (!placeholder)
            placeholder = TKNInternalPinList::GetPlaceholder(root, GetFullIdentName(true));
        // A placeholder that holds a list place ends the search, even if another free one has the
        // same name.
        if (!placeholder || placeholder->FOwnedByList)
            return;
        // The placeholder hands its links to this pin and is destroyed, so the next pass looks for
        // a further placeholder under the same names.
        placeholder->PopulatePinAndDestroy(this);
    }
}

// ---- Source pins: "SinkPins" -------------------------------------------------------------------

void TKNSourcePin::DefineProperties(Filer& AFiler)
{
    TKNStreamPin::DefineProperties(AFiler);
    // Written only while the pin has sinks.
    AFiler.DefineProperty(
        "SinkPins", [this](Reader& r) { ReadLinks(r); }, [this](Writer& w) { WriteSinkPins(w); }, HasSinks());
}

void TKNSourcePin::ReadLinks(Reader& AReader)
{
    ResolvePlaceholders();
    Component* root = GetRoot();
    // This pin's name goes to GetByNameCreate as the creator of any placeholder made for a missing
    // sink.
    const std::string self = GetFullName(true);
    std::vector<TKNBasicPin*> order;
    AReader.ReadListBegin();
    while (!AReader.EndOfList()) {
        const TKNPinRef ref = ReadSinkRef(AReader);
        TKNBasicPin* after = nullptr;
        if (!ref.After.empty()) {
            const std::string name = QualifyName(ref.After);
            // The After pin is looked up, or made, as a sink under the same name for both ident
            // and display.
            after = TKNInternalPinList::GetByNameCreate(root, TKNPinType::ptSink, name, name, self);
        }
        // Both names are form-qualified, so a stored name under the old form name resolves under
        // the current root.
        TKNBasicPin* sink = TKNInternalPinList::GetByNameCreate(root, TKNPinType::ptSink, QualifyName(ref.Ident),
                                                                QualifyName(ref.DisplayOrIdent()), self);
        // A link the sink refuses is not made; reading goes on.
        if (sink && ConnectSink(sink, after))
            order.push_back(sink);
    }
    AReader.ReadListEnd();
    // Sinks linked before this read and not named in the stored list keep their relative order
    // after the ordered ones.
    OrderSinksLike(order);
}

void TKNSourcePin::WriteSinkPins(Writer& AWriter)
{
    std::vector<std::pair<TKNBasicPin*, TKNBasicPin*>> sinks;
    {
        // The pairs are copied under the read lock and written after it is released, since writing
        // asks each pin for its names.
        auto section = ReadLock();
        for (const auto& e : FSinkPins.Items())
            sinks.emplace_back(e->RealPin, e->NotifyAfterPin);
    }
    AWriter.WriteListBegin();
    for (const auto& [sink, after] : sinks)
        WriteSinkRef(AWriter, sink, after);
    AWriter.WriteListEnd();
}

bool TKNSourcePin::WriteLinks(Writer& AWriter)
{
    if (!HasSinks())
        return false;
    // The "Sinks" ident tells ReadPins that a list of sink references follows, not a single
    // source.
    AWriter.WriteIdent("Sinks");
    WriteSinkPins(AWriter);
    return true;
}

void TKNSourcePin::OrderSinksLike(const std::vector<TKNBasicPin*>& ASinks)
{
    auto section = WriteLock();
    auto& items = FSinkPins.Items();
    // A sink's rank is its position in ASinks, and unlisted sinks get ASinks.size(). With ASinks
    // {B, A} and entries {A, C, B}, the ranks are A=1, C=2, B=0, so the result is {B, A, C}. The
    // stable sort keeps unlisted entries in their old order.
    auto rank = [&](const std::unique_ptr<TKNPinEntry>& e) {
        const auto it = std::find(ASinks.begin(), ASinks.end(), e->RealPin);
        return it == ASinks.end() ? ASinks.size() : static_cast<std::size_t>(it - ASinks.begin());
    };
    std::stable_sort(items.begin(), items.end(), [&](const auto& a, const auto& b) { return rank(a) < rank(b); });
}

void TKNSourcePin::MoveSinkEntry(TKNBasicPin* ASink, TKNBasicPin* AOld)
{
    auto section = WriteLock();
    auto& items = FSinkPins.Items();
    auto find = [&](TKNBasicPin* p) {
        return std::find_if(items.begin(), items.end(), [p](const auto& e) { return e->RealPin == p; });
    };
    auto moved = find(ASink);
    // Nothing moves unless both pins have entries.
    if (moved == items.end() || find(AOld) == items.end())
        return;
    std::unique_ptr<TKNPinEntry> entry = std::move(*moved);
    // AOld is searched for again after the erase because the erase invalidates the old iterators.
    // The entry goes in just before AOld: moving C before A in {A, B, C} gives {C, A, B}.
    items.erase(moved);
    items.insert(find(AOld), std::move(entry));
}

bool TKNSourcePin::SetConnectionName(int, const std::string& AName)
{
    // An empty name disconnects and reports success. The index is not used.
    if (AName.empty()) {
        Disconnect();
        return true;
    }
    std::vector<TKNConnectablePin> pins;
    // Names are built with "." and no prefix, so AName must match exactly, case included, a name
    // such as "Btn.Out". If nothing matches, nothing changes and the result is false.
    EnumerateConnectablePins(pins, GetRoot(), this, 0, {}, ".");
    for (const TKNConnectablePin& p : pins)
        if (p.Name == AName)
            return Connect(p.Pin);
    return false;
}

// ---- Sink pins: "SourcePin" and "StateConverter" -----------------------------------------------

void TKNSinkPin::DefineProperties(Filer& AFiler)
{
    TKNBasicSinkPin::DefineProperties(AFiler);
    // Both entries are written only when their Has… test holds at the time the properties are
    // defined.
    AFiler.DefineProperty(
        "SourcePin", [this](Reader& r) { ReadLinks(r); }, [this](Writer& w) { WriteSourcePin(w); }, HasSourcePinData());
    AFiler.DefineProperty(
        "StateConverter", [this](Reader& r) { ReadStateConverter(r); }, [this](Writer& w) { WriteStateConverter(w); },
        HasStateConverter());
}

// The source link is stored in only one place: inside the State entry or the converter entry when
// those exist, and under "SourcePin" otherwise.
bool TKNSinkPin::HasSourcePinData() { return GetUpstreamPin() && !HasStateData() && !HasStateConverter(); }

void TKNSinkPin::ReadLinks(Reader& AReader)
{
    ResolvePlaceholders();
    const TKNPinRef ref = ReadSourceRef(AReader);
    TKNBasicPin* after = nullptr;
    if (!ref.After.empty()) {
        const std::string name = QualifyName(ref.After);
        // The After pin is a sink, the one this sink is delivered after, so it is looked up or
        // made as ptSink.
        after = TKNInternalPinList::GetByNameCreate(GetRoot(), TKNPinType::ptSink, name, name, GetFullName(true));
    }
    // A link the source refuses is not made; reading goes on.
    TryLinkTo(0, ref.Ident, after, ref.DisplayOrIdent());
}

void TKNSinkPin::WriteSourcePin(Writer& AWriter)
{
    TKNBasicPin* source = GetUpstreamPin();
    // GetAfterPin(this) asks the source for the sink this one follows in its delivery order.
    if (source)
        WriteSourceRef(AWriter, source, source->GetAfterPin(this));
}

bool TKNSinkPin::WriteLinks(Writer& AWriter)
{
    if (!HasSourcePinData())
        return false;
    WriteSourcePin(AWriter);
    return true;
}

void TKNSinkPin::ReadStateConverter(Reader& AReader)
{
    ResolvePlaceholders();
    // The layout (state, input type text, output type text) is the one WriteStateConverter writes.
    AReader.ReadListBegin();
    const std::string name = ReadStateName(AReader);
    const std::string from = AReader.ReadString();
    const std::string to = AReader.ReadString();
    AReader.ReadListEnd();
    const auto fromID = Guid::TryParse(from);
    const auto toID = Guid::TryParse(to);
    // A damaged type text or a pair without a registered converter makes no
    // link, like a link the sink refuses.
    if (!name.empty() && fromID && toID)
        JoinStateThroughConverter(name, *fromID, *toID);
}

void TKNSinkPin::WriteStateConverter(Writer& AWriter)
{
    TKNStateDispatcher* d = GetConnectedDispatcher();
    // The dispatcher's connection pin for this sink, when it is a sink itself, is the converter's
    // input. Its owner, if it is a TKNFormatConverter, supplies the output type.
    auto* input = d ? dynamic_cast<TKNSinkPin*>(d->ConnectionPinOf(this)) : nullptr;
    auto* converter = input ? dynamic_cast<TKNFormatConverter*>(input->GetOwnerComponent()) : nullptr;
    AWriter.WriteListBegin();
    WriteState(AWriter);
    // GUID_NULL is written when there is no input pin or no converter.
    AWriter.WriteString(GUIDToText(input ? input->GetConnectionID(nullptr) : GUID_NULL));
    AWriter.WriteString(GUIDToText(converter ? converter->OutputPin()->GetPrimaryConnectionID() : GUID_NULL));
    AWriter.WriteListEnd();
}

bool TKNSinkPin::TryLinkTo(int, const std::string& AName, TKNBasicPin* AAfter, const std::string& ADisplayName)
{
    // "nil" disconnects and counts as success.
    if (AName == "nil") {
        Connect(nullptr);
        return true;
    }
    // The index is not used. A name with no pin yet gets a placeholder, which takes the link.
    TKNBasicPin* source = TKNInternalPinList::GetByNameCreate(GetRoot(), TKNPinType::ptSource, QualifyName(AName),
                                                              QualifyName(ADisplayName), GetFullName(true));
    return source && ConnectAfter(source, AAfter);
}

bool TKNSinkPin::SetConnectionName(int AIndex, const std::string& AName)
{
    const bool wasConnected = IsConnected();
    // "(Disconnected)" is treated like an empty name. The result tells whether there was a link to
    // remove.
    if (AName.empty() || AName == "(Disconnected)") {
        Disconnect();
        return wasConnected;
    }
    // AName is tried first as a pin name, then as a state dispatcher's name. TryLinkTo may already
    // have made a placeholder for AName before the dispatcher look-up.
    if (TryLinkTo(AIndex, AName, nullptr, AName))
        return true;
    if (TKNStateDispatcher* d = TKNStateDispatcher::GetByName(AName, IsDesigning()))
        if (ConnectToState(d))
            return true;
    // On failure the previous connection state is reported.
    return wasConnected;
}

bool TKNSinkPin::IsLinkedTo(const std::string& AName) { return AName == GetConnectionDisplayName(); }

std::string TKNSinkPin::GetSourceConnectionTypeName()
{
    TKNBasicPin* source = GetUpstreamPin();
    Guid id = source ? source->GetConnectionID(this) : GUID_NULL;
    // With no source, or a source that reports no type, the type falls back to the state type of
    // the dispatcher's first member. If it is still GUID_NULL, the result is an empty string.
    if (!source || id == GUID_NULL)
        if (TKNStateDispatcher* d = GetConnectedDispatcher(); d && d->Count() > 0)
            id = GetStateConnectionType(d->Pins(0));
    return id == GUID_NULL ? std::string() : StreamTypeToName(id);
}

bool TKNUnloadedPin::WriteLinks(Writer& AWriter)
{
    std::vector<std::pair<TKNBasicPin*, TKNBasicPin*>> links;
    {
        // The links are copied under the read lock and written after it is released.
        auto section = ReadLock();
        for (const auto& e : FConnectedPins.Items())
            links.emplace_back(e->RealPin, e->NotifyAfterPin);
    }
    if (links.empty())
        return false;
    // If any link goes to a source, only that first source is written, as a single source
    // reference, and the other links are not stored. Otherwise every link is written under
    // "Sinks".
    const auto sourceLink = std::find_if(links.begin(), links.end(),
                                         [](const auto& l) { return l.first->GetPinType() == TKNPinType::ptSource; });
    if (sourceLink != links.end()) {
        WriteSourceRef(AWriter, sourceLink->first, sourceLink->second);
        return true;
    }
    AWriter.WriteIdent("Sinks");
    AWriter.WriteListBegin();
    for (const auto& [sink, after] : links)
        WriteSinkRef(AWriter, sink, after);
    AWriter.WriteListEnd();
    return true;
}

// ---- Linking by name (editors) ------------------------------------------------------------------

bool EnumerateConnectablePins(std::vector<TKNConnectablePin>& AList, Component* ARoot, TKNBasicPin* APin,
                              unsigned AFlags, const std::string& APrefix, const std::string& ASeparator)
{
    // A missing root or pin adds nothing and counts as success.
    if (!ARoot || !APin)
        return true;
    bool result = true;
    for (int c = 0; c < ARoot->ComponentCount(); ++c) {
        Component* component = ARoot->Components(c);
        std::vector<std::pair<TKNBasicPin*, std::string>> pins;
        try {
            // Returning false keeps the walk going, so every published pin is visited.
            KNWalkPublishedPins(*component, false, [&](TKNBasicPin* pin, TKNPinList*, const std::string& path) {
                // Only pins the component owns itself are taken; pins of components it owns are
                // reached by the recursion below.
                if (pin && pin->GetOwnerComponent() == component)
                    pins.emplace_back(pin, path);
                return false;
            });
        } catch (...) {
            result = false;
        }
        for (const auto& [pin, path] : pins) {
            bool accept;
            // With KNEnumCompatible, type compatibility decides, and KNEnumNotDependent also drops
            // pins this pin directly depends on. Without it, CanConnectTo decides.
            if (AFlags & KNEnumCompatible)
                accept =
                    APin->IsCompatible(pin, true) && (!(AFlags & KNEnumNotDependent) || !APin->DirectDependsOn(pin));
            else
                accept = APin->CanConnectTo(pin, true);
            if (!accept)
                continue;
            // Component "Btn", path "Out" and separator "." give "Btn.Out"; with the prefix "Main"
            // the name becomes "Main.Btn.Out".
            std::string name = component->GetName() + ASeparator + path;
            if (!APrefix.empty())
                name = APrefix + ASeparator + name;
            AList.push_back({std::move(name), pin});
        }
        // The recursion passes the same prefix, so a nested component's pins are named without
        // their parent component's name.
        if (!EnumerateConnectablePins(AList, component, APin, AFlags, APrefix, ASeparator))
            result = false;
    }
    return result;
}

// ---- Pin lists: "Form", "Pins", "PinsOwner" --------------------------------------------------------

std::string TKNPinList::RootName()
{
    Component* root = GetRootComponent(FOwner);
    // Empty when the owner has no root.
    return root ? root->GetName() : std::string();
}

std::string TKNPinList::QualifyName(const std::string& AName)
{
    std::string form;
    {
        auto section = ReadLock();
        form = FLoadFormName;
    }
    return form.empty() ? AName : Qualify(AName, form, RootName());
}

std::string TKNPinList::StorageName(int AIndex, bool AIdent)
{
    std::string path;
    // The walk looks for this list among the owner's published items. Pins and other lists are
    // skipped, and returning true stops the walk at this list.
    if (FOwner)
        KNWalkPublishedPins(*FOwner, AIdent, [&](TKNBasicPin* pin, TKNPinList* list, const std::string& p) {
            if (pin || list != this)
                return false;
            path = p;
            return true;
        });
    // With root "Main", owner "Mix", path "Inputs" and index 2, the ident name is
    // "Main.Mix.Inputs._Pin2" and the display name ends in "." followed by DefaultName(2).
    std::string item(AIdent ? "._Pin" : ".");
    item += AIdent ? std::to_string(AIndex) : DefaultName(AIndex);
    return RootName() + "." + (FOwner ? FOwner->GetName() : std::string()) + "." + path + item;
}

void TKNPinList::DefineProperties(Filer& AFiler)
{
    TKNObject::DefineProperties(AFiler);
    // A list always counts as having form data, so "Form" is written whenever the root has a name.
    DefineFormEntry(AFiler, *this, FLoadFormName, RootName(), true);
    AFiler.DefineProperty(
        "Pins", [this](Reader& r) { ReadPins(r); }, [this](Writer& w) { WritePins(w); }, HasConnectedPins());
    // Read for old descriptions and ignored; never written.
    AFiler.DefineProperty(
        "PinsOwner", [](Reader& r) { r.ReadBoolean(); }, nullptr, false);
}

bool TKNPinList::HasConnectedPins()
{
    // True as soon as one entry holds a connected pin; empty entries are skipped.
    for (int i = 0; i < EntryCount(); ++i)
        if (TKNBasicPin* pin = EntryPin(i); pin && pin->IsConnected())
            return true;
    return false;
}

void TKNPinList::WritePins(Writer& AWriter)
{
    // Placeholders without links at the end are left out: reading nothing
    // for them makes none, and the owner's pins take their places anyway.
    int count = EntryCount();
    // Trailing entries that are empty, or neither real nor connected, are dropped. For example,
    // {real, connected placeholder, placeholder, placeholder} writes 2 entries.
    while (count > 0) {
        TKNBasicPin* pin = EntryPin(count - 1);
        if (pin && (pin->GetIsRealPin() || pin->IsConnected()))
            break;
        --count;
    }
    AWriter.WriteListBegin();
    for (int i = 0; i < count; ++i)
        if (TKNBasicPin* pin = EntryPin(i))
            pin->WritePinEntry(AWriter);
    AWriter.WriteListEnd();
}

void TKNPinList::ReadPins(Reader& AReader)
{
    // Reads "Sinks" or "Sources" and its list for the pin at AIndex.
    auto readLinks = [&](int AIndex, bool ASinks) {
        // The form-qualified ident names of the sinks, in stored order, used to restore the
        // delivery order below.
        std::vector<std::string> sinks;
        AReader.ReadListBegin();
        while (!AReader.EndOfList()) {
            const TKNPinRef ref = ReadSinkRef(AReader);
            if (ASinks) {
                // The entry at AIndex is a source and each reference is a sink, possibly delivered
                // after ref.After.
                LinkPinAt(AIndex, TKNPinType::ptSource, ref.Ident, ref.DisplayOrIdent(), TKNPinType::ptSink, ref.After);
                sinks.push_back(QualifyName(ref.Ident));
            } else {
                LinkPinAt(AIndex, TKNPinType::ptSink, ref.Ident, ref.DisplayOrIdent(), TKNPinType::ptSource, ref.After);
            }
        }
        AReader.ReadListEnd();
        // The stored delivery order of the source at AIndex.
        if (auto* source = dynamic_cast<TKNSourcePin*>(EntryPin(AIndex))) {
            std::vector<TKNBasicPin*> order;
            for (const std::string& name : sinks)
                if (TKNBasicPin* p = TKNInternalPinList::GetByIdentName(GetRootComponent(FOwner), name))
                    order.push_back(p);
            source->OrderSinksLike(order);
        }
    };
    auto linkSource = [&](int AIndex, const TKNPinRef& ARef) {
        LinkPinAt(AIndex, TKNPinType::ptSink, ARef.Ident, ARef.DisplayOrIdent(), TKNPinType::ptSource, ARef.After);
    };

    AReader.ReadListBegin();
    // The index counts every entry, "nil" included, so the positions match what WritePins wrote.
    for (int index = 0; !AReader.EndOfList(); ++index) {
        if (AReader.NextValue() == Kind::List) {
            linkSource(index, ReadSourceRef(AReader));
            continue;
        }
        const std::string ident = AReader.ReadIdent();
        if (SameText(ident, "nil"))
            continue;
        // Keywords are compared with SameText, so letter case does not matter.
        if (SameText(ident, "Sinks") || SameText(ident, "Sources")) {
            readLinks(index, SameText(ident, "Sinks"));
            continue;
        }
        // Any other bare ident is a source pin's name, the short form of a sink entry.
        if (!SameText(ident, "State")) {
            linkSource(index, TKNPinRef{ident, {}, {}});
            continue;
        }
        AReader.ReadListBegin();
        // A real pin at this index joins its state at once. Otherwise a placeholder holds the
        // place and the names wait in FPendingStates until JoinPendingStates.
        if (TKNBasicPin* pin = index < EntryCount() ? EntryPin(index) : nullptr; pin && pin->GetIsRealPin()) {
            pin->ReadState(AReader);
        } else {
            FillUpTo(index, TKNPinType::ptState);
            // Only state names in the short string form are queued here.
            while (!AReader.EndOfList() && AReader.NextValue() == Kind::String) {
                std::string name = AReader.ReadString();
                auto section = WriteLock();
                FPendingStates.emplace_back(index, std::move(name));
            }
        }
        // After the state, one optional link entry may follow, in any of the forms accepted at the
        // top level.
        if (!AReader.EndOfList()) {
            if (AReader.NextValue() == Kind::List) {
                linkSource(index, ReadSourceRef(AReader));
            } else {
                const std::string link = AReader.ReadIdent();
                if (SameText(link, "Sinks") || SameText(link, "Sources"))
                    readLinks(index, SameText(link, "Sinks"));
                else if (!SameText(link, "nil"))
                    linkSource(index, TKNPinRef{link, {}, {}});
            }
        }
        AReader.ReadListEnd();
    }
    AReader.ReadListEnd();
}

void TKNPinList::LinkPinAt(int AIndex, TKNPinType APinType, const std::string& ALinkName,
                           const std::string& ALinkDisplayName, TKNPinType ALinkType, const std::string& AAfterName)
{
    Component* root = GetRootComponent(FOwner);
    // Creates placeholder entries up to AIndex, so the index exists unless a place could not be
    // made.
    FillUpTo(AIndex, APinType);
    TKNBasicPin* pin = EntryPin(AIndex);
    if (!pin)
        return;
    // A real pin at this place first takes over a free placeholder that carries its name, so links
    // stored before it existed move to it.
    if (pin->GetIsRealPin()) {
        TKNUnloadedPin* placeholder = TKNInternalPinList::GetPlaceholder(root, pin->GetFullIdentName(true));
        if (!placeholder)
            placeholder = TKNInternalPinList::GetPlaceholder(root, pin->GetFullName(true));
        if (placeholder && placeholder != pin && !placeholder->FOwnedByList)
            placeholder->PopulatePinAndDestroy(pin);
    }
    const std::string self = pin->GetFullName(true);
    TKNBasicPin* after = nullptr;
    if (!AAfterName.empty()) {
        const std::string name = QualifyName(AAfterName);
        // A missing After pin gets a placeholder named after it, created on behalf of this pin.
        after = TKNInternalPinList::GetByNameCreate(root, TKNPinType::ptSink, name, name, self);
    }
    TKNBasicPin* other = TKNInternalPinList::GetByNameCreate(root, ALinkType, QualifyName(ALinkName),
                                                             QualifyName(ALinkDisplayName), self);
    // A pin is never linked to itself.
    if (!other || other == pin)
        return;
    // A link that is refused is not made; reading goes on.
    pin->ConnectAfter(other, after);
}

void TKNPinList::FillUpTo(int AIndex, TKNPinType APinType)
{
    Component* root = GetRootComponent(FOwner);
    // Each missing index gets its own entry, of type APinType, until AIndex exists.
    while (AIndex >= EntryCount()) {
        const int next = EntryCount();
        const std::string ident = StorageName(next, true);
        const std::string display = StorageName(next, false);
        // Returns an existing pin under the storage names, or a new placeholder.
        TKNBasicPin* pin = TKNInternalPinList::GetByNameCreate(root, APinType, ident, display, {});
        if (!pin)
            return;
        // Only a free placeholder takes the place: a pin found under that
        // name that is real, or already holds a place in a list, is not this
        // list's to hold.
        auto* placeholder = dynamic_cast<TKNUnloadedPin*>(pin);
        if (!placeholder || placeholder->FOwnedByList)
            pin = TKNUnloadedPin::Create(root, APinType, ident, display, {});
        Add(pin);
        // Add may decline the pin; stopping here keeps the loop from running forever.
        if (EntryCount() <= next)
            return;  // the pin could not take a place
    }
}

void TKNPinList::JoinPendingStates(TKNBasicPin* APin, int AIndex)
{
    std::vector<std::string> names;
    {
        // All names queued for AIndex are taken and erased under the lock, so each one joins only
        // once. The joining runs after the lock is released.
        auto section = WriteLock();
        for (auto it = FPendingStates.begin(); it != FPendingStates.end();)
            if (it->first == AIndex) {
                names.push_back(std::move(it->second));
                it = FPendingStates.erase(it);
            } else {
                ++it;
            }
    }
    for (const std::string& name : names)
        APin->ConnectToStateName(name);
}
