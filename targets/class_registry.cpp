/*
 * Makes target objects from a class name, a series-table row or a part's series code and flash
 * size. A registered creator is preferred; otherwise the row's base class is built and the row's
 * settings are applied to it. The free functions below choose the row for a part and derive the
 * class name from it. The mutex guards the name map and the registration count, which all callers
 * share.
 */
#include "targets/class_registry.h"

#include <cstring>
#include <string_view>

#include "targets/series_facts.h"

MCUClassRegistry& MCUClassRegistry::Instance() {
    static MCUClassRegistry registry;
    return registry;
}

void MCUClassRegistry::Register(const char* name, MCUCreator creator) {
    std::lock_guard<std::mutex> guard(lock_);
    ++registrations_;
    if (name != nullptr) {
        // emplace leaves an existing entry alone, which is what keeps the first creator; assigning
        // through the index operator would replace it.
        creators_.emplace(name, creator);
    }
}

MCUCreator MCUClassRegistry::CreatorOf(const char* name) const {
    std::lock_guard<std::mutex> guard(lock_);
    // A null name must not reach find, since the map's key is a std::string and cannot be built
    // from null.
    const auto found = name ? creators_.find(name) : creators_.end();
    return found != creators_.end() ? found->second : nullptr;
}

std::unique_ptr<QZ32MCU> MCUClassRegistry::Create(const char* name) const {
    // CreatorOf has released the lock by the time the creator runs, so a constructor that used the
    // registry would not deadlock on this non-recursive mutex.
    if (const MCUCreator creator = CreatorOf(name)) {
        return creator();
    }
    // A series that differs from a class only in data.
    const qz::targets::SeriesFacts* facts = name ? qz::targets::FindSeriesFacts(name) : nullptr;
    return facts ? CreateDataOnly(*facts) : nullptr;
}

std::unique_ptr<QZ32MCU> MCUClassRegistry::Create(const qz::targets::SeriesFacts& row) const {
    if (const MCUCreator creator = CreatorOf(row.className)) {
        return creator();
    }
    return CreateDataOnly(row);
}

std::unique_ptr<QZ32MCU> MCUClassRegistry::CreateForPart(int32_t seriesCode, uint32_t flashKB) const {
    const qz::targets::SeriesFacts* row = SeriesRowOf(seriesCode, flashKB);
    return row ? Create(*row) : nullptr;
}

std::unique_ptr<QZ32MCU> MCUClassRegistry::CreateDataOnly(const qz::targets::SeriesFacts& facts) const {
    const MCUCreator base = facts.baseClass ? CreatorOf(facts.baseClass) : nullptr;
    if (base == nullptr) {
        return nullptr;
    }
    std::unique_ptr<QZ32MCU> target = base();
    // Comes after the base class's constructor, so the row's settings have the last word over the
    // defaults set there.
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

namespace {

constexpr std::string_view kPlainClass = "QZ32MCU";

// The class of the codes whose class follows the flash size, or none.
const char* SizeChosenClass(int32_t seriesCode, uint32_t flashKB) {
    switch (seriesCode) {
        case 1:
        case 9:
        case 10:
            // 512 KB still belongs to the smaller class; anything above it gets QZ32MCU_3203.
            return flashKB <= 512 ? "QZ32MCU_3201" : "QZ32MCU_3203";
        case 21:
            return flashKB != 0 ? "QZ32MCU_32101" : "QZ32MCU_32101_0Flash";
        default:
            return nullptr;
    }
}

}  // namespace

const qz::targets::SeriesFacts* SeriesRowOf(int32_t seriesCode, uint32_t flashKB) {
    const char* sizeChosen = SizeChosenClass(seriesCode, flashKB);
    const qz::targets::SeriesFacts* plain = nullptr;
    // One pass over the table: the row the code (or the flash size) picks, the plain row meanwhile.
    for (size_t i = 0; i < qz::targets::kSeriesFactCount; ++i) {
        const qz::targets::SeriesFacts& row = qz::targets::kSeriesFacts[i];
        if (sizeChosen != nullptr) {
            if (std::strcmp(row.className, sizeChosen) == 0) {
                return &row;
            }
            // Once the size has named a class, the code lists are not consulted and plain stays
            // null, so a missing row gives null and not the plain class.
            continue;
        }
        for (int32_t c = 0; c < row.codeCount; ++c) {
            if (row.codes[c] == seriesCode) {
                return &row;
            }
        }
        if (row.className == kPlainClass) {
            // Only remembered, because a later row may still hold the code.
            plain = &row;
        }
    }
    return plain;
}

SimpleStr MCUClassSuffix(int32_t seriesCode, uint32_t flashKB) {
    const qz::targets::SeriesFacts* row = SeriesRowOf(seriesCode, flashKB);
    // Skips the seven characters of the common prefix: QZ32MCU_3205 gives _3205 and QZ32MCU gives
    // an empty suffix. This relies on each row's class name starting with that prefix. No row also
    // gives an empty suffix, so the result alone does not show whether a class was found.
    return row ? SimpleStr(row->className + kPlainClass.size()) : SimpleStr("");
}

SimpleStr MCUClassName(int32_t seriesCode, uint32_t flashKB) {
    return SimpleStr("QZ32MCU") + MCUClassSuffix(seriesCode, flashKB);
}

SimpleStr UnsupportedSeriesText(const SimpleStr& partNumber) {
    SimpleStr text;
    text.Format("The series of %s is not supported.", partNumber.GetText());
    return text;
}
