// Series 3231 and 3231S: read protection rewritten as words after a core-only reset halt, the
// user byte returned to its factory value.
#include "targets/classic/classic_series.h"
#include "targets/classic/classic_word_options.h"
#include "targets/target_globals.h"

using namespace qz::targets::classicoptions;

int32_t QZ32MCU_3231::ConfigReadProtect(int32_t level) {
    if (!ResetCoreAndHalt()) {
        ShowMessageText("Halt CPU failed!");
        return 0;
    }
    return RewriteReadProtectAsWords(*this, level, {.eraseMustEnd = false, .userByteToFactory = true});
}
