#pragma once
// One piece of the pin framework, over KNPins.h, which describes its
// threads, life and stored links.
#include "framework/pins/KNPins.h"

// A component with one input and one output pin, inserted by a connection
// between pins of different types. Owned by the source pin that made it.
class TKNFormatConverter : public kv::platform::Component {
public:
    TKNFormatConverter() : kv::platform::Component(nullptr) {}
    ~TKNFormatConverter() override;
    KV_DECLARE_CLASS()

    // Stores both pins (the converter owns them) and declares the output as
    // computed from the input.
    void CreateEx(TKNSinkPin* AInputPin, TKNSourcePin* AOutputPin);
    TKNSinkPin* InputPin() const { return FInputPin; }
    TKNSourcePin* OutputPin() const { return FOutputPin; }
    // Sends an operation that came up the output pin on through the input pin.
    TKNNotifyResult ForwardUpstream(IKNNotifyOperation* AOperation);

    template <class C>
    static TKNFormatConverter* CreateConverterOf()
    {
        return kv::platform::Construct<C>();
    }

protected:
    TKNSinkPin* FInputPin = nullptr;
    TKNSourcePin* FOutputPin = nullptr;
};
