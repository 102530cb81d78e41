// The class registry: creates a target object by class name ("QZ32MCU" plus the suffix that
// MCUClassSuffix picks). Every class registers itself before main runs (class_registrations.cpp).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "targets/qz32mcu.h"
#include "targets/simple_str.h"

namespace qz::targets {
struct SeriesFacts;
}  // namespace qz::targets

using MCUCreator = std::unique_ptr<QZ32MCU> (*)();

class MCUClassRegistry {
public:
    // Built on first use, once, whichever thread asks first.
    static MCUClassRegistry& Instance();

    // Inserts the pair; a name already registered keeps its first creator.
    void Register(const char* name, MCUCreator creator);
    // A new object of the named class; for a series-table row without a class of its own, an
    // object of its base class with the row's settings; none for any other name.
    std::unique_ptr<QZ32MCU> Create(const char* name) const;
    // A new object of the row's class, or for a row without a class of its own, of its base
    // class with the row's settings; none when no class serves the row.
    std::unique_ptr<QZ32MCU> Create(const qz::targets::SeriesFacts& row) const;
    // The object for a part's series code and flash size in KB, its row looked up once
    // (SeriesRowOf); none when no class serves it.
    std::unique_ptr<QZ32MCU> CreateForPart(int32_t seriesCode, uint32_t flashKB) const;
    // An object of the row's base class with the row's settings; none when the row has no
    // registered base class.
    std::unique_ptr<QZ32MCU> CreateDataOnly(const qz::targets::SeriesFacts& facts) const;

    bool IsRegistered(const char* name) const;
    size_t NameCount() const;
    // Register calls made so far, repeats included.
    size_t RegistrationCount() const;

private:
    MCUClassRegistry() = default;
    MCUCreator CreatorOf(const char* name) const;

    mutable std::mutex lock_;
    std::map<std::string, MCUCreator> creators_;
    size_t registrations_ = 0;
};

// A static registration object.
class MCUClassRegistrar {
public:
    MCUClassRegistrar(const char* name, MCUCreator creator);
};

// The series-table row for a series code and a flash size in KB: the row the flash size picks for
// the codes that depend on it, else the row whose codes hold the code, else the plain QZ32MCU row
// (none when the table has none).
const qz::targets::SeriesFacts* SeriesRowOf(int32_t seriesCode, uint32_t flashKB);

// The class suffix for a series code and a flash size in KB: "" (plain QZ32MCU) or "_" followed by
// the class's series text. It only computes: releasing or replacing the current target object is
// the caller's job.
SimpleStr MCUClassSuffix(int32_t seriesCode, uint32_t flashKB);

// "QZ32MCU" + MCUClassSuffix.
SimpleStr MCUClassName(int32_t seriesCode, uint32_t flashKB);

// What the user is told when no class serves the recognised chip's series (no object can be made).
SimpleStr UnsupportedSeriesText(const SimpleStr& partNumber);
