/*
 * Moves the keys of a probe's target object into a second-generation controller: fault switches
 * and the failing write number go into its fault record, and an option image replaces its option
 * bytes. Keys are applied one after another, so a bad value found late throws after earlier keys
 * have already taken effect. The check runs the same code on a throwaway controller, so both
 * always agree on which values are valid.
 */
#include "sim/chip/secondgen/second_gen_fmc_scenario.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/chip/fmc_scenario_fields.h"
#include "sim/chip/secondgen/second_gen_fmc_regs.h"

namespace qz::sim {

using nlohmann::json;
using namespace fmcfields;

void ApplySecondGenFmcScenario(const json& target, SecondGenFmc& fmc) {
    if (!target.is_object()) {
        return;
    }
    // The fault keys are shared with the classic controller, whose reader refuses unknown ones.
    if (const auto faults = target.find("flashFaults"); faults != target.end() && faults->is_object()) {
        SecondGenFaults& f = fmc.Faults();
        // Inside flashFaults a switch that is not a boolean is skipped silently, while the boolean
        // keys outside it go to Bad.
        if (const auto v = faults->find("stuckBusy"); v != faults->end() && v->is_boolean()) {
            f.stuckBusy = v->get<bool>();
        }
        if (const auto v = faults->find("optionProgramIgnored"); v != faults->end() && v->is_boolean()) {
            f.optionProgramIgnored = v->get<bool>();
        }
        if (const auto v = faults->find("failProgramWrite"); v != faults->end()) {
            f.failProgramWrite =
                static_cast<uint32_t>(Number(*v, "flashFaults.failProgramWrite", UINT32_MAX));
        }
    }
    if (const auto unreadable = target.find("optionRegistersUnreadable"); unreadable != target.end()) {
        if (!unreadable->is_boolean()) {
            Bad("optionRegistersUnreadable");
        }
        fmc.Faults().optionRegistersUnreadable = unreadable->get<bool>();
    }
    if (const auto once = target.find("otpUnitsProgramOnce"); once != target.end()) {
        if (!once->is_boolean()) {
            Bad("otpUnitsProgramOnce");
        }
        fmc.Faults().otpUnitsProgramOnce = once->get<bool>();
    }
    if (const auto image = target.find("optionImage"); image != target.end()) {
        if (!image->is_array() || image->size() > secondgen::kOptionBytesSize) {
            Bad("optionImage");
        }
        // An image shorter than the block replaces only its start: 4 entries set bytes 0 to 3 and
        // leave the factory values after them.
        std::vector<uint8_t> bytes = SecondGenFmc::FactoryOptionBytes();
        for (size_t i = 0; i < image->size(); ++i) {
            bytes[i] = static_cast<uint8_t>(Number((*image)[i], "optionImage", 0xFF));
        }
        fmc.SetOptionBytes(bytes);
    }
}

void CheckSecondGenFmcScenario(const json& target) {
    // One page of flash and no OTP keep the throwaway controller small.
    SecondGenLayout layout;
    layout.flashSize = layout.pageSize;
    layout.otpSize = 0;
    SecondGenFmc scratch(layout);
    ApplySecondGenFmcScenario(target, scratch);
}

}  // namespace qz::sim
