/*
 * Builds a simulated chip from the `chip` string of a scenario target. Assemble has ConfigFor turn
 * the name into a configuration, and the constructor then puts the chip and the CoreSight
 * components on the same bus.
 */
#include "sim/chip/scenario_chip.h"

#include <nlohmann/json.hpp>

#include <charconv>

#include "sim/chip/coresight_components.h"

namespace qz::sim {

namespace {

constexpr std::string_view kClassicPrefix = "classic-";
constexpr uint32_t kLargestFlashKB = 4096;

}  // namespace

bool ScenarioChip::ConfigFor(const std::string& name, ClassicChipConfig& config) {
    std::string_view text(name);
    if (!text.starts_with(kClassicPrefix) || !text.ends_with("k")) {
        return false;
    }
    // The prefix ends in a dash, so it cannot overlap the final k and the length cannot underflow:
    // "classic-64k" leaves "64", and "classic-k" leaves an empty text that from_chars rejects.
    text = text.substr(kClassicPrefix.size(), text.size() - kClassicPrefix.size() - 1);
    uint32_t flashKB = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), flashKB);
    // The end check refuses trailing characters, as in "classic-64xk". The upper limit keeps the
    // size at 4 MB or less, so the product below fits 32 bits.
    if (error != std::errc() || end != text.data() + text.size() || flashKB == 0 ||
        flashKB > kLargestFlashKB) {
        return false;
    }
    config = ClassicChipConfig{};
    config.flash.flashSize = flashKB * 1024;
    return true;
}

std::unique_ptr<ScenarioChip> ScenarioChip::Assemble(const nlohmann::json& target, MemoryBus& bus) {
    if (!target.is_object() || !target.contains("chip")) {
        return nullptr;
    }
    const nlohmann::json& chip = target.at("chip");
    ClassicChipConfig config;
    if (!chip.is_string() || !ConfigFor(chip.get<std::string>(), config)) {
        return nullptr;
    }
    return std::make_unique<ScenarioChip>(bus, config);
}

ScenarioChip::ScenarioChip(MemoryBus& bus, const ClassicChipConfig& config) : chip_(bus, config) {
    coresight::MapDebugComponents(bus);
}

}  // namespace qz::sim
