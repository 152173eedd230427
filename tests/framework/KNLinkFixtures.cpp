/*
 * Defines the constructors, destructors and class descriptions of the link fixtures. Each
 * component creates its pins in its constructor under its own lock, frees them in its destructor,
 * and publishes them in StaticClassInfo as properties without a setter, so stored link entries can
 * name them. TLinkNode fills its two pin lists only in DoLoaded, using the Inputs and Outputs
 * counts read before that. TLinkMixer's channel collection adds one sink to the mixer's input list
 * for each added item and takes it out again when the item is removed. RegisterLinkFixtureClasses
 * registers the test types first and then each class.
 */
#include "tests/framework/KNLinkFixtures.h"

using kv::platform::ClassBuilder;
using kv::platform::ClassInfo;
using kv::platform::DefaultValue;
using kv::platform::Guid;

namespace kntest {

namespace {
// Every pin created here accepts TypeA only, with one exception: the sink component's input.
const std::vector<Guid> kTypes{TypeA};
const std::vector<Guid> kSinkTypes{TypeA, TypeC};  // C: behind the A-to-C converter
}  // namespace

TLinkSink::TLinkSink(Component* AOwner) : TZKComponent(AOwner)
{
    // This is the single pin built from kSinkTypes, so it accepts both A and C.
    FInput = Construct<TTestSink>(this, FLock.get(), kSinkTypes);
}

// Frees the pin that the constructor created; the component keeps no other owned objects.
TLinkSink::~TLinkSink() { FInput->Free(); }

const ClassInfo& TLinkSink::StaticClassInfo()
{
    // A function-local static, so the description is built once, on the first call. Passing
    // nullptr as the setter publishes the pin as a property that can be read but not assigned.
    static const ClassInfo info = ClassBuilder<TLinkSink>("TLinkSink", TZKComponent::StaticClassInfo())
                                      .Property("InputPin", &TLinkSink::GetInputPin, nullptr)
                                      .Build();
    return info;
}

TLinkSource::TLinkSource(Component* AOwner) : TZKComponent(AOwner)
{
    FOutput = Construct<TTestSource>(this, FLock.get(), kTypes);
    // A boolean state pin, which can link through a state group instead of through a stream.
    FEnable = Construct<TKNBoolStatePin>(this, FLock.get());
}

TLinkSource::~TLinkSource()
{
    // Frees in the reverse order of construction.
    FEnable->Free();
    FOutput->Free();
}

const ClassInfo& TLinkSource::StaticClassInfo()
{
    static const ClassInfo info = ClassBuilder<TLinkSource>("TLinkSource", TZKComponent::StaticClassInfo())
                                      .Property("OutputPin", &TLinkSource::GetOutputPin, nullptr)
                                      .Property("EnablePin", &TLinkSource::GetEnablePin, nullptr)
                                      .Build();
    return info;
}

TLinkNode::TLinkNode(Component* AOwner) : TZKComponent(AOwner)
{
    FInput = Construct<TTestSink>(this, FLock.get(), kTypes);
    FOutput = Construct<TTestSource>(this, FLock.get(), kTypes);
    FInputs = Construct<TKNPinList>(this, FLock.get(), true);
    FOutputs = Construct<TKNPinList>(this, FLock.get(), true);
}

TLinkNode::~TLinkNode()
{
    // Frees the lists first and then the single pins, the reverse of construction order.
    FOutputs->Free();
    FInputs->Free();
    FOutput->Free();
    FInput->Free();
}

// Runs once loading has finished, when the stored Inputs and Outputs counts are already set. Each
// loop only appends pins; for example, FInputCount 2 on an empty list adds pins 0 and 1. A count
// smaller than the current list size removes nothing.
void TLinkNode::DoLoaded()
{
    while (FInputs->GetCount() < FInputCount)
        FInputs->Add(Construct<TTestSink>(this, FLock.get(), kTypes));
    while (FOutputs->GetCount() < FOutputCount)
        FOutputs->Add(Construct<TTestSource>(this, FLock.get(), kTypes));
}

const ClassInfo& TLinkNode::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TLinkNode>("TLinkNode", TZKComponent::StaticClassInfo())
            .Property("InputPin", &TLinkNode::GetInputPin, nullptr)
            .Property("OutputPin", &TLinkNode::GetOutputPin, nullptr)
            .Property("InputPins", &TLinkNode::GetInputPins, nullptr)
            .Property("OutputPins", &TLinkNode::GetOutputPins, nullptr)
            .Property("Inputs", &TLinkNode::GetInputs, &TLinkNode::SetInputs, DefaultValue(0))
            .Property("Outputs", &TLinkNode::GetOutputs, &TLinkNode::SetOutputs, DefaultValue(0))
            .Build();
    return info;
}

const ClassInfo& TLinkChannel::StaticClassInfo()
{
    static const ClassInfo info = ClassBuilder<TLinkChannel>("TLinkChannel", TZKCollectionItem::StaticClassInfo())
                                      .Property("InputPin", &TLinkChannel::GetInputPin, nullptr)
                                      .Build();
    return info;
}

// Keeps the owner with its concrete type, so that ItemAdded and Notify can reach FInputs.
TLinkChannels::TLinkChannels(TLinkMixer* AOwner)
    : TZKCollection(AOwner, TLinkChannel::StaticClassInfo()), FMixer(AOwner)
{
}

const ClassInfo& TLinkChannels::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<TLinkChannels>("TLinkChannels", TZKCollection::StaticClassInfo()).Build();
    return info;
}

void TLinkChannels::ItemAdded(kv::platform::CollectionItem* AItem)
{
    auto* channel = static_cast<TLinkChannel*>(AItem);
    // The new sink belongs to the mixer and uses the mixer's lock, not the item's. It is appended
    // to the mixer's list, so while items are only added, item i publishes list pin i.
    channel->FInput = Construct<TTestSink>(FMixer, FMixer->Lock().get(), kTypes);
    FMixer->FInputs->Add(channel->FInput);
}

void TLinkChannels::Notify(kv::platform::CollectionItem* AItem, bool AAdded)
{
    // The base Notify runs first. On a removal, the pin leaves the mixer's list, and the item's
    // pointer is cleared so a second removal notice for the same item does nothing.
    TZKCollection::Notify(AItem, AAdded);
    auto* channel = static_cast<TLinkChannel*>(AItem);
    if (!AAdded && channel->FInput) {
        FMixer->FInputs->Remove(channel->FInput);
        channel->FInput = nullptr;
    }
}

TLinkMixer::TLinkMixer(Component* AOwner) : TZKComponent(AOwner)
{
    FOutput = Construct<TTestSource>(this, FLock.get(), kTypes);
    FInputs = Construct<TKNPinList>(this, FLock.get(), true);
    // Built last because its ItemAdded appends to FInputs, which must already exist.
    FChannels = Construct<TLinkChannels>(this);
}

TLinkMixer::~TLinkMixer()
{
    // Freed first, while FInputs still exists, because the removal notices of its items touch
    // FInputs.
    FChannels->Free();
    FInputs->Free();
    FOutput->Free();
}

const ClassInfo& TLinkMixer::StaticClassInfo()
{
    static const ClassInfo info = ClassBuilder<TLinkMixer>("TLinkMixer", TZKComponent::StaticClassInfo())
                                      .Property("OutputPin", &TLinkMixer::GetOutputPin, nullptr)
                                      .Property("InputPins", &TLinkMixer::GetInputPins, nullptr)
                                      .Property("Channels", &TLinkMixer::GetChannels, &TLinkMixer::SetChannels)
                                      .Build();
    return info;
}

const ClassInfo& TLinkForm::StaticClassInfo()
{
    // The root class of the link descriptions adds no properties of its own.
    static const ClassInfo info = ClassBuilder<TLinkForm>("TLinkForm", TZKComponent::StaticClassInfo()).Build();
    return info;
}

void RegisterLinkFixtureClasses()
{
    // The test types are registered before any class.
    RegisterTestTypes();
    for (const ClassInfo* info :
         {&TLinkSink::StaticClassInfo(), &TLinkSource::StaticClassInfo(), &TLinkNode::StaticClassInfo(),
          &TLinkMixer::StaticClassInfo(), &TLinkForm::StaticClassInfo(), &TLinkChannel::StaticClassInfo()})
        kv::platform::RegisterClass(*info);
}

}  // namespace kntest
