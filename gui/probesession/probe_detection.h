// Probe detection: which probes are on the bus, which kind the attached one is (by its USB product
// id), which firmware it runs and what its unique identifier is. Runs at the frame's creation and
// on Properties List, with the probe-maintenance object as the current target.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qz::maintenance {
class QZOffLoader;
}

namespace qz::gui {

// Where detection shows what it found: the "Device(Zorvek)" group and message boxes.
class DetectionView {
public:
    virtual ~DetectionView() = default;
    // The "Connect" item: its options and the value shown.
    virtual void SetProbeChoices(const std::vector<std::string>& serials, const std::string& shown) = 0;
    virtual void SetFirmwareVersionText(const std::string& text) = 0;
    virtual void SetProbeUidText(const std::string& text) = 0;
    virtual void ShowBox(const std::string& text) = 0;
};

// Probe memory words that tell the layout and the firmware's age.
inline constexpr uint32_t kProbeLayoutMarkerAddress = 0x08004034;
inline constexpr uint32_t kProbeLayoutMarker = 0x5AA55AA5;
inline constexpr uint32_t kProbeVersionAddress = 0x0800901C;
inline constexpr uint32_t kProbeInfoBlockAddress = 0x0800401C;
inline constexpr uint32_t kProbeInfoBlockAddressFirstLayout = 0x0800001C;
inline constexpr uint32_t kProbeVersionAddressFirstLayout = 0x0800401C;
inline constexpr uint32_t kProbeMcuUidAddress = 0x1FFFF7E8;

inline constexpr uint32_t kAgeOutdated = 0x1;
inline constexpr uint32_t kAgeOldGeneration = 0x2;
inline constexpr uint32_t kAgeUpdateRequiredBit = 0x80000000u;

inline constexpr const char* kFailReadProductId = "Fail to read Product ID.";
inline constexpr const char* kFailDetect = "Fail to detect Zorvek.";
inline constexpr const char* kUpdateRequiredText =
    "Your Zorvek version is outdated. You need update firmware to use normal functions.";
inline constexpr const char* kOutdatedText =
    "Your Zorvek version is outdated. Some functions may not function properly. You can choose to update "
    "firmware to use normal functions.";

// Shows the listed serials as the options of "Connect" and the one the next AttachProbe selects
// (the saved one while it is listed, else the first, which becomes g_probeSerial).
void FillProbeList(DetectionView& view);
// Sets ProbeUSBType, g_probeKind and, by kind, the firmware information; 0 when the product id
// cannot be read (with its box) or is not a known probe's.
int32_t DetectProbe(maintenance::QZOffLoader* target, DetectionView& view);
int32_t ReadProbeInfoHid(maintenance::QZOffLoader* target, DetectionView& view);
int32_t ReadProbeInfoBulk(maintenance::QZOffLoader* target, DetectionView& view);

}  // namespace qz::gui
