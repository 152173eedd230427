#pragma once
// Components shaped like the main window's graph, for the stored-link tests
// and the form reader's fuzz target: a sink, a source, a node whose pin
// lists get their pins only when it is loaded (like the analyser and the
// real-to-audio converter), and a mixer that adds an input pin for each
// channel item, the item publishing that pin as InputPin. Every pin
// carries test type A; the sink's input also receives C.
#include <string>

#include "framework/streams/KNStdTypes.h"
#include "framework/components/ZKComponent.h"
#include "tests/framework/KNPinsFixtures.h"
#include "framework/pins/KNPinList.h"

namespace kntest {

class TLinkSink : public TZKComponent {
public:
    explicit TLinkSink(Component* AOwner);
    ~TLinkSink() override;
    KV_DECLARE_CLASS()
    TTestSink* GetInputPin() const { return FInput; }
    TTestSink* FInput;
};

// An output, and an enable input of the kind that joins state groups.
class TLinkSource : public TZKComponent {
public:
    explicit TLinkSource(Component* AOwner);
    ~TLinkSource() override;
    KV_DECLARE_CLASS()
    TTestSource* GetOutputPin() const { return FOutput; }
    TKNBoolStatePin* GetEnablePin() const { return FEnable; }
    TTestSource* FOutput;
    TKNBoolStatePin* FEnable;
};

class TLinkNode : public TZKComponent {
public:
    explicit TLinkNode(Component* AOwner);
    ~TLinkNode() override;
    KV_DECLARE_CLASS()
    TTestSink* GetInputPin() const { return FInput; }
    TTestSource* GetOutputPin() const { return FOutput; }
    TKNPinList* GetInputPins() const { return FInputs; }
    TKNPinList* GetOutputPins() const { return FOutputs; }
    std::int32_t GetInputs() const { return FInputCount; }
    void SetInputs(std::int32_t v) { FLock->SetterMinMax(FInputCount, v, 0, 8); }
    std::int32_t GetOutputs() const { return FOutputCount; }
    void SetOutputs(std::int32_t v) { FLock->SetterMinMax(FOutputCount, v, 0, 8); }
    // Makes the list pins now.
    void DoLoaded() override;

    TTestSink* FInput;
    TTestSource* FOutput;
    TKNPinList* FInputs;
    TKNPinList* FOutputs;
    std::int32_t FInputCount = 0;
    std::int32_t FOutputCount = 0;
};

class TLinkMixer;

class TLinkChannel : public TZKCollectionItem {
public:
    using TZKCollectionItem::TZKCollectionItem;
    KV_DECLARE_CLASS()
    TTestSink* GetInputPin() const { return FInput; }
    TTestSink* FInput = nullptr;
};

class TLinkChannels : public TZKCollection {
public:
    explicit TLinkChannels(TLinkMixer* AOwner);
    KV_DECLARE_CLASS()
    void ItemAdded(kv::platform::CollectionItem* AItem) override;

protected:
    void Notify(kv::platform::CollectionItem* AItem, bool AAdded) override;

private:
    TLinkMixer* FMixer;
};

class TLinkMixer : public TZKComponent {
public:
    explicit TLinkMixer(Component* AOwner);
    ~TLinkMixer() override;
    KV_DECLARE_CLASS()
    TTestSource* GetOutputPin() const { return FOutput; }
    TKNPinList* GetInputPins() const { return FInputs; }
    TLinkChannels* GetChannels() const { return FChannels; }
    void SetChannels(TLinkChannels* v) { FChannels->Assign(v); }

    TTestSource* FOutput;
    TKNPinList* FInputs;
    TLinkChannels* FChannels;
};

// The root of the link descriptions.
class TLinkForm : public TZKComponent {
public:
    using TZKComponent::TZKComponent;
    KV_DECLARE_CLASS()
};

// Registers the test types and the classes above.
void RegisterLinkFixtureClasses();

}  // namespace kntest
