#include "targets/class_registry.h"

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

std::unique_ptr<QZ32MCU> MCUClassRegistry::Create(const char* name) const {
    MCUCreator creator = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock_);
        const auto found = name ? creators_.find(name) : creators_.end();
        if (found != creators_.end()) {
            creator = found->second;
        }
    }
    return creator ? creator() : nullptr;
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
    switch (seriesCode) {
        case 1:
        case 9:
        case 10:
            return flashKB <= 512 ? "_3201" : "_3203";
        case 4:
        case 11:
            return "_3205";
        case 7:
            return "_3215";
        case 12:
            return "_3231";
        case 13:
            return "_3235";
        case 14:
            return "_32100";  // no class carries this name
        case 15:
            return "_32501";
        case 16:
        case 44:
            return "_3237";
        case 18:
        case 19:
            return "_3233";
        case 20:
            return "_3239";
        case 21:
            return flashKB != 0 ? "_32101" : "_32101_0Flash";
        case 22:
            return "_32201";
        case 23:
            return "_32301";
        case 24:
            return "_3271";
        case 25:
            return "_32103";
        case 26:
            return "_32303";
        case 27:
            return "_3219";
        case 28:
            return "_3273";
        case 29:
            return "_3255";
        case 30:
            return "_32305";
        case 31:
            return "_3231S";
        case 32:
        case 33:
            return "_3233S";
        case 34:
        case 35:
            return "_32203";
        case 36:
            return "_32305L";
        default:
            return "";
    }
}

SimpleStr MCUClassName(int32_t seriesCode, uint32_t flashKB) {
    return SimpleStr("QZ32MCU") + MCUClassSuffix(seriesCode, flashKB);
}
