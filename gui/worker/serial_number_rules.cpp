/*
 * Decides whether the next serial number may be used, then moves NextSN in memory and saves it
 * through the settings object. Callers ask for the refusal first, because the reservation adds the
 * increment without checking for overflow itself. When a save fails, both functions that change
 * NextSN put back the value it had on entry.
 */
#include "gui/worker/serial_number_rules.h"

#include <limits>
#include <vector>

#include "gui/core/zorvek_settings.h"
#include "gui/worker/worker_text.h"

namespace qz::gui {

std::string SerialNumberRefusal(const ZorvekSettings& settings) {
    if (settings.SerialNumberKeysRefused()) {
        const std::vector<std::string> refusals = settings.LoadRefusals();
        return "-----" + (refusals.empty() ? std::string() : refusals.front()) + " Writing SN refused!";
    }
    if (settings.SNIncrementValue == 0)
        return "-----SN Increment is 0: every chip would get the same SN, writing SN refused!";
    // Subtracting from the maximum avoids a sum that could wrap. With an increment of 2, NextSN
    // 4294967293 passes, as its successor is 4294967295, while 4294967294 is refused.
    if (settings.NextSN > std::numeric_limits<uint32_t>::max() - settings.SNIncrementValue)
        return FormatText(
            "-----SN %u plus SN Increment %u passes 4294967295: the SNs are used up, writing SN "
            "refused!",
            settings.NextSN, settings.SNIncrementValue);
    return {};
}

bool ReserveSerialNumber(ZorvekSettings& settings) {
    const uint32_t number = settings.NextSN;
    settings.NextSN += settings.SNIncrementValue;
    if (settings.SaveSettings())
        return true;
    settings.NextSN = number;  // no chip got it
    return false;
}

void ReturnSerialNumber(ZorvekSettings& settings, uint32_t number) {
    const uint32_t reserved = settings.NextSN;
    settings.NextSN = number;
    if (!settings.SaveSettings())
        settings.NextSN = reserved;
}

std::string SerialNumberNotSavedText(const ZorvekSettings& settings) {
    return "-----Saving the next SN to " + settings.IniPath +
           " failed: programming stops, so that no SN is handed out twice!";
}

}  // namespace qz::gui
