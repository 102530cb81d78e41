#include "targets/class_registry.h"

#include <cstring>

#include "targets/series_facts.h"

MCUClassRegistry& MCUClassRegistry::Instance() {
    static MCUClassRegistry registry;
    return registry;
}

void MCUClassRegistry::Register(const char* name, MCUCreator creator) {
    std::lock_guard<std::mutex> guard(lock_);
    ++registrations_;
    if (name != nullptr) {
        creators_.emplace(name, creator);
    }
}

MCUCreator MCUClassRegistry::CreatorOf(const char* name) const {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = name ? creators_.find(name) : creators_.end();
    return found != creators_.end() ? found->second : nullptr;
}

std::unique_ptr<QZ32MCU> MCUClassRegistry::Create(const char* name) const {
    if (const MCUCreator creator = CreatorOf(name)) {
        return creator();
    }
    // A series that differs from a class only in data.
    const qz::targets::SeriesFacts* facts = name ? qz::targets::FindSeriesFacts(name) : nullptr;
    return facts ? CreateDataOnly(*facts) : nullptr;
}

std::unique_ptr<QZ32MCU> MCUClassRegistry::CreateDataOnly(const qz::targets::SeriesFacts& facts) const {
    const MCUCreator base = facts.baseClass ? CreatorOf(facts.baseClass) : nullptr;
    if (base == nullptr) {
        return nullptr;
    }
    std::unique_ptr<QZ32MCU> target = base();
    qz::targets::ApplySeriesFacts(*target, facts);
    return target;
}

bool MCUClassRegistry::IsRegistered(const char* name) const {
    std::lock_guard<std::mutex> guard(lock_);
    return name != nullptr && creators_.count(name) != 0;
}

size_t MCUClassRegistry::NameCount() const {
    std::lock_guard<std::mutex> guard(lock_);
    return creators_.size();
}

size_t MCUClassRegistry::RegistrationCount() const {
    std::lock_guard<std::mutex> guard(lock_);
    return registrations_;
}

MCUClassRegistrar::MCUClassRegistrar(const char* name, MCUCreator creator) {
    MCUClassRegistry::Instance().Register(name, creator);
}

SimpleStr MCUClassSuffix(int32_t seriesCode, uint32_t flashKB) {
    // The codes whose class follows the flash size; every other code is a row of the series table.
    switch (seriesCode) {
        case 1:
        case 9:
        case 10:
            return flashKB <= 512 ? "_3201" : "_3203";
        case 21:
            return flashKB != 0 ? "_32101" : "_32101_0Flash";
        default:
            break;
    }
    const qz::targets::SeriesFacts* facts = qz::targets::FindSeriesByCode(seriesCode);
    return facts ? SimpleStr(facts->className + std::strlen("QZ32MCU")) : SimpleStr("");
}

SimpleStr MCUClassName(int32_t seriesCode, uint32_t flashKB) {
    return SimpleStr("QZ32MCU") + MCUClassSuffix(seriesCode, flashKB);
}

SimpleStr UnsupportedSeriesText(const SimpleStr& partNumber) {
    SimpleStr text;
    text.Format("The series of %s is not supported.", partNumber.GetText());
    return text;
}
