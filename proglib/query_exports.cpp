// Queries of the connected chip's identity and geometry (0, or null, when not connected).
#include "Zorlib.h"
#include "proglib/library_state.h"
#include "targets/operation_text.h"
#include "targets/target_globals.h"

using namespace zorlib;

namespace {

const QZ32MCU* Connected() {
    // The object alone proves no connection: Zorlib_Init installs a placeholder in CurrentTarget
    // and then sets the state to 0. Both tests are therefore needed. The pointer is borrowed from
    // CurrentTarget, so use it within the call and don't store it.
    return CurrentTarget && TargetConnectState != 0 ? CurrentTarget.get() : nullptr;
}

// Texts go out as pooled copies: they stay readable while another thread replaces the object.
const char* Handed(const SimpleStr& text) {
    return Guarded<const char*>(nullptr, [&text] { return PooledText(text.View()); });
}

}  // namespace

extern "C" {

uint32_t Zorlib_GetFlashBaseAddress(void) {
    const QZ32MCU* target = Connected();
    // A 0 here also stands for no connection, so a caller can't tell a base of 0 from a missing
    // chip by this value alone.
    return target ? target->FlashBase : 0;
}

int32_t Zorlib_GetFlashSize(void) {
    const QZ32MCU* target = Connected();
    // FlashKB goes out unscaled; a caller that needs bytes must multiply, and 512 is returned as
    // 512, not 524288.
    return target ? int32_t(target->FlashKB) : 0;
}

int32_t Zorlib_GetPageSize(void) {
    const QZ32MCU* target = Connected();
    return target ? int32_t(target->PageSize) : 0;
}

int32_t Zorlib_GetPageNumber(void) {
    const QZ32MCU* target = Connected();
    return target ? int32_t(target->PageCount) : 0;
}

uint32_t Zorlib_GetSramBaseAddress(void) {
    const QZ32MCU* target = Connected();
    return target ? target->SRAMBase : 0;
}

int32_t Zorlib_GetSRAMSize(void) {
    const QZ32MCU* target = Connected();
    // Unscaled, like the flash size.
    return target ? int32_t(target->SRAMKB) : 0;
}

uint32_t Zorlib_GetOPTRBaseAdress(void) {
    const QZ32MCU* target = Connected();
    return target ? target->OPTBytesBase : 0;
}

int32_t Zorlib_GetMCUSeries(void) {
    const QZ32MCU* target = Connected();
    return target ? target->SeriesCode : 0;
}

int32_t Zorlib_GetMCUCore(void) {
    const QZ32MCU* target = Connected();
    return target ? target->CoreCode : 0;
}

int32_t Zorlib_GetMCUType(void) {
    const QZ32MCU* target = Connected();
    return target ? target->CoreKind : 0;
}

const char* Zorlib_GetMCUID(void) {
    // The text is a global, not a field of the target, so Connected() serves purely as a gate here
    // and its pointer is not used.
    return Connected() ? Handed(MCUIDText) : nullptr;
}

const char* Zorlib_GetMCUPartNo(void) {
    const QZ32MCU* target = Connected();
    return target ? Handed(target->PartNumber) : nullptr;
}

const char* Zorlib_GetUID(void) {
    const QZ32MCU* target = Connected();
    return target ? Handed(target->UIDText) : nullptr;
}

}  // extern "C"
