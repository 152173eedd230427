// Device selection: the device-number rules, the device list and the names
// of new alternative items, on the virtual wave backend.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "audio/devices/HCAudioDevice.h"
#include "audio/devices/HCAudioParams.h"
#include "platform/wave/virtual/VirtualWaveBackend.h"

using namespace kv::platform;

namespace {

// Collects each warning a device reports as a (text, code) pair. Devices constructed with owner_
// as owner report their capability failures here.
class TTestDeviceOwner : public TZKComponent, public IHCDeviceWarningOwner {
public:
    using TZKComponent::TZKComponent;
    void ReportDeviceWarning(const std::string& ErrorText, std::int32_t ErrorCode) override
    {
        warnings.emplace_back(ErrorText, ErrorCode);
    }
    std::vector<std::pair<std::string, std::int32_t>> warnings;
};

class DeviceSelection : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Capture devices are numbered by position (Line In 0, Mic 1, Mic 2 2), which is what
        // GetDeviceID returns below.
        VirtualWaveBackend::Options o;
        o.capture = {{"Line In", {}}, {"Mic", {}}, {"Mic 2", {}}};
        o.playback = {"Speakers", "Headphones"};
        backend_ = std::make_shared<VirtualWaveBackend>(std::move(o));
        // InstallWaveBackend returns the backend it replaces. TearDown reinstalls that one, so a
        // test that installs another backend still leaves the original behind.
        previous_ = InstallWaveBackend(backend_);
    }
    void TearDown() override { InstallWaveBackend(previous_); }

    Owned<TTestDeviceOwner> owner_{Construct<TTestDeviceOwner>(nullptr)};
    std::shared_ptr<VirtualWaveBackend> backend_;
    std::shared_ptr<WaveBackend> previous_;
};

TEST_F(DeviceSelection, DeviceIdFollowsTheNameThenTheAlternatives)
{
    // Default matches in any case and yields −1 without consulting alternatives, while device
    // names match exactly. An unmatched name falls through to the alternatives in order and the
    // first match wins. An alternative named Default ends the walk at −1 even when Mic 2 follows
    // it.
    const struct {
        const char* deviceName;
        std::vector<std::string> alternatives;
        std::int32_t id;
    } cases[] = {
        {"Default", {}, -1},
        {"default", {}, -1},
        {"DEFAULT", {"Mic"}, -1},
        {"Mic 2", {}, 2},
        {"mic 2", {}, -1},  // exact comparison: case matters
        {"mic 2", {"Mic"}, 1},
        {"Nowhere", {"Absent", "Mic 2"}, 2},
        {"Nowhere", {"Absent", "Default", "Mic 2"}, -1},  // the walk stops at "Default"
        {"Nowhere", {"Absent"}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deviceName);
        // A new device for each row keeps the alternatives of earlier rows out.
        Owned<THCAudioCaptureDevice> device(Construct<THCAudioCaptureDevice>(owner_.get()));
        device->SetDeviceName(c.deviceName);
        for (const std::string& name : c.alternatives)
            device->GetAlternativeDevices()->Add()->SetDeviceName(name);
        EXPECT_EQ(device->GetDeviceID(), c.id);
    }
    EXPECT_TRUE(owner_->warnings.empty());
}

TEST_F(DeviceSelection, DefaultAsksNoDeviceAndACapabilityFailureGivesDeviceZero)
{
    Owned<THCAudioCaptureDevice> device(Construct<THCAudioCaptureDevice>(owner_.get()));
    EXPECT_EQ(device->GetDeviceName(), "Default");
    backend_->InjectFailure(WaveCall::DeviceName, 77);
    // With the Default name no device name is asked for, so the failure injected with code 77 is
    // still left for a later call.
    EXPECT_EQ(device->GetDeviceID(), -1);
    EXPECT_TRUE(owner_->warnings.empty());

    // The failure is still waiting: the search meets it at the first device.
    device->SetDeviceName("Mic 2");
    EXPECT_EQ(device->GetDeviceID(), 0);
    ASSERT_EQ(owner_->warnings.size(), 1u);
    EXPECT_EQ(owner_->warnings[0], (std::pair<std::string, std::int32_t>{"Can't get device capabilities.", 77}));
    // That failure is now used up, so the same search reaches Mic 2 at index 2.
    EXPECT_EQ(device->GetDeviceID(), 2);
}

TEST_F(DeviceSelection, DeviceListStopsAtADeviceWhoseCapabilitiesFail)
{
    Owned<THCAudioOutDevice> out(Construct<THCAudioOutDevice>(owner_.get()));
    Owned<THCAudioCaptureDevice> in(Construct<THCAudioCaptureDevice>(owner_.get()));
    std::vector<std::string> names{"kept"};
    // GetDeviceList appends to the vector it is given, so "kept" stays first.
    out->GetDeviceList(names);
    EXPECT_EQ(names, (std::vector<std::string>{"kept", "Speakers", "Headphones"}));

    // One capability call goes well and the next fails with −5, so the list ends after Line In
    // with a single warning.
    backend_->InjectFailure(WaveCall::DeviceName, -5, 1, WaveDirection::Capture, 1);
    names.clear();
    in->GetDeviceList(names);
    EXPECT_EQ(names, (std::vector<std::string>{"Line In"}));
    ASSERT_EQ(owner_->warnings.size(), 1u);
    EXPECT_EQ(owner_->warnings[0].second, -5);
}

TEST_F(DeviceSelection, NewAlternativesTakeTheLeastUsedDevice)
{
    Owned<THCAudioOutDevice> out(Construct<THCAudioOutDevice>(owner_.get()));
    THCAudioDeviceItems* items = out->GetAlternativeDevices();
    // Each new item takes the playback device used by the fewest items, and the first of them on a
    // tie: Speakers, Headphones, then Speakers again.
    for (int i = 0; i < 3; ++i)
        items->Add();
    EXPECT_EQ(items->Item(0)->GetDeviceName(), "Speakers");
    EXPECT_EQ(items->Item(1)->GetDeviceName(), "Headphones");
    EXPECT_EQ(items->Item(2)->GetDisplayName(), "Speakers");
    // A renamed item frees its device for the next one.
    items->Item(1)->SetDeviceName("Elsewhere");
    // Speakers is now used twice and Headphones by no item, so the new item takes Headphones.
    EXPECT_EQ(items->Add()->GetDeviceName(), "Headphones");

    // Item names are not stored: items read back get fresh names.
    const PropInfo* prop = items->Item(0)->ClassType().FindProperty("DeviceName");
    ASSERT_NE(prop, nullptr);
    EXPECT_FALSE(prop->Stored);

    InstallWaveBackend(std::make_shared<VirtualWaveBackend>(VirtualWaveBackend::Options{}));
    // A backend with no playback devices leaves a new item named Default.
    EXPECT_EQ(items->Add()->GetDeviceName(), "Default");
}

}  // namespace

TEST(HCAudioParams, TheAudioHeaderIsTheLayersFormatByteForByte)
{
    THCWaveFormatExtensible header;
    FillWaveFormat(header, 44100, 20, 2, 3);
    const WaveFormat f = HCToWaveFormat(header);
    EXPECT_EQ(CheckWaveFormat(f), kWaveOk);
    EXPECT_EQ(f.samplesPerSec, 44100u);
    EXPECT_EQ(f.bitsPerSample, 24);
    EXPECT_EQ(f.validBitsPerSample, 20);
    EXPECT_EQ(f.blockAlign, 6);
    EXPECT_EQ(f.channelMask, 3u);
}
