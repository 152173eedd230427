#pragma once
// Device selection of the capture component and the audio output: a
// preferred device name, alternative names, and the rule that turns them
// into a wave-device number (-1: the default device). The two selection
// classes are twins over the capture and the playback devices.
//
// Threads: main thread (construction, properties, GetDeviceList, adding
// items); GetDeviceID also runs wherever the owner opens its device.
// Device names are read through the wave-device layer on the calling thread.
#include <cstdint>
#include <string>
#include <vector>

#include "framework/components/ZKComponent.h"
#include "platform/wave/WaveDevice.h"

// The owning component's side: where a failure to read a device's
// capabilities is reported (capture and output implement it).
class IHCDeviceWarningOwner {
public:
    virtual void ReportDeviceWarning(const std::string& ErrorText, std::int32_t ErrorCode) = 0;

protected:
    ~IHCDeviceWarningOwner() = default;
};

// The text reported when a device's capabilities cannot be read.
inline constexpr const char* kHCDeviceCapsWarning = "Can't get device capabilities.";

class THCAudioDevice;

// One alternative device name. Its DeviceName is not stored: items read
// back from a form description are named afresh when added.
class THCAudioDeviceItem : public TZKCollectionItem {
public:
    using TZKCollectionItem::TZKCollectionItem;
    KV_DECLARE_CLASS()

    std::string GetDeviceName() const;
    void SetDeviceName(const std::string& AValue);
    std::string GetDisplayName() const { return GetDeviceName(); }

private:
    std::string FDeviceName;
};

class THCAudioDeviceItems : public TZKCollection {
public:
    THCAudioDeviceItems(THCAudioDevice* AOwnerProperty, const kv::platform::ClassInfo& AItemClass);
    KV_DECLARE_CLASS()

    THCAudioDeviceItem* Add();
    THCAudioDevice* GetOwnerProperty() const { return FOwnerProperty; }
    THCAudioDeviceItem* Item(int AIndex) const;
    // Names the new item after the installed device that the fewest items
    // name (the first in device order on ties); "Default" without devices.
    void ItemAdded(kv::platform::CollectionItem* AItem) override;

private:
    THCAudioDevice* FOwnerProperty;
};

class THCAudioDevice : public TZKPersistent {
public:
    ~THCAudioDevice() override;
    KV_DECLARE_CLASS()

    THCAudioDeviceItems* GetAlternativeDevices() const { return FAlternativeDevices; }
    void SetAlternativeDevices(THCAudioDeviceItems* AValue) { FAlternativeDevices->Assign(AValue); }
    std::string GetDeviceName() const;
    // Through the owner's lock, without reaction: used at the next opening.
    void SetDeviceName(const std::string& AValue);

    // "default" in any case: -1 without asking the devices. Otherwise the
    // device carrying DeviceName exactly (case matters), else the first
    // alternative that matches, where an alternative "default" ends the walk
    // with -1; -1 when nothing matches.
    std::int32_t GetDeviceID();
    // Appends every device's name in device order; a device whose
    // capabilities cannot be read is reported and ends the list.
    void GetDeviceList(std::vector<std::string>& Values);

protected:
    THCAudioDevice(TZKComponent* AOwner, kv::platform::WaveDirection ADirection);

    // Index of the device named AName exactly, -1 when none is; a device
    // whose capabilities cannot be read is reported and gives 0.
    std::int32_t FindDeviceByName(const std::string& AName);
    void ReportCapsWarning(int ACode);

    THCAudioDeviceItems* FAlternativeDevices = nullptr;  // created by the twin
    std::string FDeviceName = "Default";
    TZKComponent* FOwner;
    const kv::platform::WaveDirection FDirection;
};

// ---- The capture twin ----

class THCAudioCaptureDeviceItem : public THCAudioDeviceItem {
public:
    using THCAudioDeviceItem::THCAudioDeviceItem;
    KV_DECLARE_CLASS()
};

class THCAudioCaptureDeviceItems : public THCAudioDeviceItems {
public:
    explicit THCAudioCaptureDeviceItems(THCAudioDevice* AOwnerProperty);
    KV_DECLARE_CLASS()
};

class THCAudioCaptureDevice : public THCAudioDevice {
public:
    explicit THCAudioCaptureDevice(TZKComponent* AOwner);
    KV_DECLARE_CLASS()
};

// ---- The output twin ----

class THCAudioOutDeviceItem : public THCAudioDeviceItem {
public:
    using THCAudioDeviceItem::THCAudioDeviceItem;
    KV_DECLARE_CLASS()
};

class THCAudioOutDeviceItems : public THCAudioDeviceItems {
public:
    explicit THCAudioOutDeviceItems(THCAudioDevice* AOwnerProperty);
    KV_DECLARE_CLASS()
};

class THCAudioOutDevice : public THCAudioDevice {
public:
    explicit THCAudioOutDevice(TZKComponent* AOwner);
    KV_DECLARE_CLASS()
};
