/*
 * Keeps a preferred wave-device name and a collection of alternative names for one direction,
 * capture or playback, and turns them into a device number when asked. GetDeviceID tries the
 * preferred name, then each alternative in collection order, asking the wave-device layer for
 * names on each lookup. Each item added to the collection is named automatically by counting how
 * often the collection already names each installed device. Names are read and written through the
 * owner's lock. The capture and output twins only register their class info and create the
 * matching item collection.
 */
#include "audio/devices/HCAudioDevice.h"

#include <algorithm>

using namespace kv::platform;

namespace {

bool IsDefaultName(const std::string& AName)
{
    // Uppercases ASCII letters only, independent of locale, so "default" and "DeFault" both match
    // while "Default " with a trailing space does not.
    std::string upper = AName;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); });
    return upper == "DEFAULT";
}

// Counts start above any real number of items: the first device always wins.
constexpr int kNoCountYet = 22000;

}  // namespace

// ---- THCAudioDeviceItem ----

const ClassInfo& THCAudioDeviceItem::StaticClassInfo()
{
    static const ClassInfo info = [] {
        // Stored = false keeps DeviceName in the class info but leaves it out of what is written
        // for an item.
        PropOptions notStored;
        notStored.Stored = false;
        return ClassBuilder<THCAudioDeviceItem>("THCAudioDeviceItem", TZKCollectionItem::StaticClassInfo())
            .Property("DeviceName", &THCAudioDeviceItem::GetDeviceName, &THCAudioDeviceItem::SetDeviceName, notStored)
            .Build();
    }();
    return info;
}

std::string THCAudioDeviceItem::GetDeviceName() const { return FLock->Getter(FDeviceName); }

void THCAudioDeviceItem::SetDeviceName(const std::string& AValue) { FLock->Setter(FDeviceName, AValue); }

// ---- THCAudioDeviceItems ----

THCAudioDeviceItems::THCAudioDeviceItems(THCAudioDevice* AOwnerProperty, const ClassInfo& AItemClass)
    : TZKCollection(AOwnerProperty, AItemClass), FOwnerProperty(AOwnerProperty)
{
}

const ClassInfo& THCAudioDeviceItems::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<THCAudioDeviceItems>("THCAudioDeviceItems", TZKCollection::StaticClassInfo()).Build();
    return info;
}

THCAudioDeviceItem* THCAudioDeviceItems::Add() { return static_cast<THCAudioDeviceItem*>(TZKCollection::Add()); }

THCAudioDeviceItem* THCAudioDeviceItems::Item(int AIndex) const
{
    return static_cast<THCAudioDeviceItem*>(Items(AIndex));
}

void THCAudioDeviceItems::ItemAdded(CollectionItem* AItem)
{
    // An item of any other class is left unnamed.
    auto* item = dynamic_cast<THCAudioDeviceItem*>(AItem);
    if (item == nullptr)
        return;
    std::vector<std::string> devices;
    // GetDeviceList stops at the first device whose name cannot be read, so devices after it are
    // never candidates here.
    FOwnerProperty->GetDeviceList(devices);
    std::string chosen = "Default";
    int best = kNoCountYet;
    // Example: devices {"Mic", "Line"}, with items named "Mic", "Mic" and "Line". "Mic" gives uses
    // 2, which is below kNoCountYet, so it is chosen with best = 2. "Line" gives uses 1, which is
    // below 2, so it replaces "Mic". The strict comparison keeps the earlier device when counts
    // tie.
    for (const std::string& device : devices) {
        int uses = 0;
        for (int i = 0; i < Count(); ++i)
            if (Item(i)->GetDeviceName() == device)
                ++uses;
        if (uses < best) {
            best = uses;
            chosen = device;
        }
    }
    item->SetDeviceName(chosen);
}

// ---- THCAudioDevice ----

THCAudioDevice::THCAudioDevice(TZKComponent* AOwner, WaveDirection ADirection)
    : TZKPersistent(AOwner), FOwner(AOwner), FDirection(ADirection)
{
}

THCAudioDevice::~THCAudioDevice()
{
    // Only the twin constructors create the collection, so the pointer can still be null here. It
    // is released with Free, not delete.
    if (FAlternativeDevices)
        FAlternativeDevices->Free();
}

const ClassInfo& THCAudioDevice::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<THCAudioDevice>("THCAudioDevice", TZKPersistent::StaticClassInfo())
            .Property("AlternativeDevices", &THCAudioDevice::GetAlternativeDevices,
                      &THCAudioDevice::SetAlternativeDevices)
            .Property("DeviceName", &THCAudioDevice::GetDeviceName, &THCAudioDevice::SetDeviceName)
            .Build();
    return info;
}

std::string THCAudioDevice::GetDeviceName() const { return FLock->Getter(FDeviceName); }

void THCAudioDevice::SetDeviceName(const std::string& AValue) { FLock->Setter(FDeviceName, AValue); }

void THCAudioDevice::ReportCapsWarning(int ACode)
{
    // When the owner does not implement the warning interface, the warning is dropped.
    if (auto* owner = dynamic_cast<IHCDeviceWarningOwner*>(FOwner))
        owner->ReportDeviceWarning(kHCDeviceCapsWarning, ACode);
}

std::int32_t THCAudioDevice::FindDeviceByName(const std::string& AName)
{
    // Walks the devices in index order, so with duplicate names the lowest index is returned.
    const std::uint32_t count = WaveGetDeviceCount(FDirection);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string name;
        // Any nonzero code from the layer is treated as a failure to read the name.
        if (int code = WaveGetDeviceName(FDirection, i, name)) {
            ReportCapsWarning(code);
            return 0;
        }
        if (name == AName)
            return static_cast<std::int32_t>(i);
    }
    // kWaveDefaultDevice doubles as "not found", and callers test for exactly this value.
    return kWaveDefaultDevice;
}

std::int32_t THCAudioDevice::GetDeviceID()
{
    const std::string deviceName = GetDeviceName();
    if (IsDefaultName(deviceName))
        return kWaveDefaultDevice;
    std::int32_t id = FindDeviceByName(deviceName);
    // A name-read failure returns 0 from FindDeviceByName, and that 0 is returned here as the
    // device number.
    if (id != kWaveDefaultDevice)
        return id;
    std::vector<std::string> alternatives;
    // Dereferences FAlternativeDevices without a check, so only a twin-constructed object, whose
    // collection exists, may call this.
    for (int i = 0; i < FAlternativeDevices->Count(); ++i)
        alternatives.push_back(FAlternativeDevices->Item(i)->GetDeviceName());
    // Example: DeviceName "USB", alternatives ["Headset", "default", "Line"]. "USB" and "Headset"
    // are not found, then "default" returns -1 and "Line" is never tried.
    for (const std::string& alternative : alternatives) {
        if (IsDefaultName(alternative))
            return kWaveDefaultDevice;
        id = FindDeviceByName(alternative);
        if (id != kWaveDefaultDevice)
            return id;
    }
    return kWaveDefaultDevice;
}

void THCAudioDevice::GetDeviceList(std::vector<std::string>& Values)
{
    const std::uint32_t count = WaveGetDeviceCount(FDirection);
    // Appends to Values without clearing it. On a read failure, the names gathered before it stay
    // in Values.
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string name;
        if (int code = WaveGetDeviceName(FDirection, i, name)) {
            ReportCapsWarning(code);
            return;
        }
        Values.push_back(name);
    }
}

// ---- The twins ----

const ClassInfo& THCAudioCaptureDeviceItem::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<THCAudioCaptureDeviceItem>("THCAudioCaptureDeviceItem", THCAudioDeviceItem::StaticClassInfo())
            .Build();
    return info;
}

THCAudioCaptureDeviceItems::THCAudioCaptureDeviceItems(THCAudioDevice* AOwnerProperty)
    : THCAudioDeviceItems(AOwnerProperty, THCAudioCaptureDeviceItem::StaticClassInfo())
{
}

const ClassInfo& THCAudioCaptureDeviceItems::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<THCAudioCaptureDeviceItems>("THCAudioCaptureDeviceItems", THCAudioDeviceItems::StaticClassInfo())
            .Build();
    return info;
}

THCAudioCaptureDevice::THCAudioCaptureDevice(TZKComponent* AOwner) : THCAudioDevice(AOwner, WaveDirection::Capture)
{
    // The collection's owner property is this object, so ItemAdded lists devices in the capture
    // direction.
    FAlternativeDevices = Construct<THCAudioCaptureDeviceItems>(this);
}

const ClassInfo& THCAudioCaptureDevice::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<THCAudioCaptureDevice>("THCAudioCaptureDevice", THCAudioDevice::StaticClassInfo()).Build();
    return info;
}

const ClassInfo& THCAudioOutDeviceItem::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<THCAudioOutDeviceItem>("THCAudioOutDeviceItem", THCAudioDeviceItem::StaticClassInfo()).Build();
    return info;
}

THCAudioOutDeviceItems::THCAudioOutDeviceItems(THCAudioDevice* AOwnerProperty)
    : THCAudioDeviceItems(AOwnerProperty, THCAudioOutDeviceItem::StaticClassInfo())
{
}

const ClassInfo& THCAudioOutDeviceItems::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<THCAudioOutDeviceItems>("THCAudioOutDeviceItems", THCAudioDeviceItems::StaticClassInfo()).Build();
    return info;
}

THCAudioOutDevice::THCAudioOutDevice(TZKComponent* AOwner) : THCAudioDevice(AOwner, WaveDirection::Playback)
{
    // Mirrors the capture twin, with the playback direction and output item classes.
    FAlternativeDevices = Construct<THCAudioOutDeviceItems>(this);
}

const ClassInfo& THCAudioOutDevice::StaticClassInfo()
{
    static const ClassInfo info =
        ClassBuilder<THCAudioOutDevice>("THCAudioOutDevice", THCAudioDevice::StaticClassInfo()).Build();
    return info;
}
