// Every class registration of the process, in one unit so that the linker keeps them all. A name
// registered more than once keeps its first creator; every repeat names the same creator.
#include "targets/class_registry.h"
#include "targets/classic/classic_series.h"
#include "targets/dual/series_32203.h"
#include "targets/hp/series_3271.h"
#include "targets/riscv/riscv_series.h"
#include "targets/secondgen/second_gen_series.h"
#include "targets/secondgen/series_3273.h"
#include "targets/sector/sector_series.h"
#include "targets/secure/secure_series.h"

namespace {

// Each instantiation is an ordinary function with the MCUCreator signature, so the table can store
// its address. T must derive from QZ32MCU and be constructible without arguments. Each call makes
// a new object that belongs to the caller.
template <class T>
std::unique_ptr<QZ32MCU> CreateInstance() {
    return std::make_unique<T>();
}

// Nothing reads this array: constructing its elements is what calls Register, in the order of the
// rows, during static initialization. The registry is built inside Instance on the first such
// call, so it exists whichever unit is initialized first. Repeated rows raise only the
// registration count: the four QZ32MCU_32203 rows add four registrations but one name, and the
// whole table makes 30 registrations under 22 names. A new class needs its header included above
// and a row here; without a row, its name can be served only through a series-table row with a
// registered base class.
const MCUClassRegistrar kRegistrations[] = {
    {"QZ32MCU", &CreateInstance<QZ32MCU>},
    {"QZ32MCU_3205", &CreateInstance<QZ32MCU_3205>},
    {"QZ32MCU_32101", &CreateInstance<QZ32MCU_32101>},
    {"QZ32MCU_32101_0Flash", &CreateInstance<QZ32MCU_32101_0Flash>},
    {"QZ32MCU_32103", &CreateInstance<QZ32MCU_32103>},
    {"QZ32MCU_3215", &CreateInstance<QZ32MCU_3215>},
    {"QZ32MCU_3219", &CreateInstance<QZ32MCU_3219>},
    {"QZ32MCU_32201", &CreateInstance<QZ32MCU_32201>},
    {"QZ32MCU_32203", &CreateInstance<QZ32MCU_32203>},
    {"QZ32MCU_32203", &CreateInstance<QZ32MCU_32203>},
    {"QZ32MCU_32203", &CreateInstance<QZ32MCU_32203>},
    {"QZ32MCU_32203", &CreateInstance<QZ32MCU_32203>},
    {"QZ32MCU_3225", &CreateInstance<QZ32MCU_3225>},
    {"QZ32MCU_32301", &CreateInstance<QZ32MCU_32301>},
    {"QZ32MCU_32303", &CreateInstance<QZ32MCU_32303>},
    {"QZ32MCU_32305", &CreateInstance<QZ32MCU_32305>},
    {"QZ32MCU_32305", &CreateInstance<QZ32MCU_32305>},
    {"QZ32MCU_32305L", &CreateInstance<QZ32MCU_32305L>},
    {"QZ32MCU_3231", &CreateInstance<QZ32MCU_3231>},
    {"QZ32MCU_3235", &CreateInstance<QZ32MCU_3235>},
    {"QZ32MCU_3237", &CreateInstance<QZ32MCU_3237>},
    {"QZ32MCU_3239", &CreateInstance<QZ32MCU_3239>},
    {"QZ32MCU_32501", &CreateInstance<QZ32MCU_32501>},
    {"QZ32MCU_3255", &CreateInstance<QZ32MCU_3255>},
    {"QZ32MCU_3273", &CreateInstance<QZ32MCU_3273>},
    {"QZ32MCU_3271", &CreateInstance<QZ32MCU_3271>},
    {"QZ32MCU_3271", &CreateInstance<QZ32MCU_3271>},
    {"QZ32MCU_3271", &CreateInstance<QZ32MCU_3271>},
    {"QZ32MCU_3271", &CreateInstance<QZ32MCU_3271>},
    {"QZ32MCU_3271", &CreateInstance<QZ32MCU_3271>},
};

}  // namespace
