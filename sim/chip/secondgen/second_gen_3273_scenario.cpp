/*
 * Copies scenario keys from a JSON object into the controller's fault switches and its power-on
 * option words. The check entry point runs the same code against a throwaway controller, so the
 * reading rules live in one place. Switches are set as they are read, so a bad later key leaves
 * the earlier ones applied; a caller that needs all or nothing checks first.
 */
#include "sim/chip/secondgen/second_gen_3273_scenario.h"

#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "sim/chip/fmc_scenario_fields.h"

namespace qz::sim {

using nlohmann::json;
using namespace fmcfields;

void ApplySecondGen3273Scenario(const json& target, SecondGen3273Fmc& fmc) {
    if (!target.is_object()) {
        return;
    }
    SecondGen3273Faults& f = fmc.Faults();
    // The fault keys are shared with the classic controller, whose reader refuses unknown ones.
    if (const auto faults = target.find("flashFaults"); faults != target.end() && faults->is_object()) {
        if (const auto v = faults->find("stuckBusy"); v != faults->end() && v->is_boolean()) {
            f.stuckBusy = v->get<bool>();
        }
        if (const auto v = faults->find("failProgramWrite"); v != faults->end()) {
            f.failProgramWrite =
                static_cast<uint32_t>(Number(*v, "flashFaults.failProgramWrite", UINT32_MAX));
        }
    }
    if (const auto v = target.find("optionRegistersUnreadable"); v != target.end()) {
        f.optionRegistersUnreadable = Flag(*v, "optionRegistersUnreadable");
    }
    if (const auto v = target.find("otpUnreadable"); v != target.end()) {
        f.otpUnreadable = Flag(*v, "otpUnreadable");
    }
    if (const auto words = target.find("optionWords"); words != target.end()) {
        if (!words->is_object()) {
            Bad("optionWords");
        }
        // Entries are gathered first, so one bad entry stops the call before any option word
        // reaches the controller.
        std::map<uint32_t, uint32_t> byOffset;
        for (const auto& item : words->items()) {
            const auto offset = static_cast<uint32_t>(Number(json(item.key()), "optionWords", 0x74));
            // "0x24" gives 36 and passes; "0x22" gives 34, which is no multiple of 4 and is
            // refused.
            if (offset < 0x20 || offset % 4 != 0) {
                Bad("optionWords");
            }
            byOffset[offset] = static_cast<uint32_t>(Number(item.value(), "optionWords", UINT32_MAX));
        }
        fmc.SetOptionWords(byOffset);
    }
}

void CheckSecondGen3273Scenario(const json& target) {
    SecondGen3273Layout layout;
    layout.flashSize = 2048;
    layout.otpSize = 0;
    SecondGen3273Fmc scratch(layout);
    ApplySecondGen3273Scenario(target, scratch);
}

}  // namespace qz::sim
