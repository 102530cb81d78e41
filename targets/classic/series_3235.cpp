// Series 3235: the option bytes are unlocked through the flash key first and rewritten as words,
// without a halt first.
#include "targets/classic/classic_series.h"
#include "targets/classic/classic_word_options.h"

using namespace qz::targets::classicoptions;

int32_t QZ32MCU_3235::UnlockOPTBytes() {
    return UnlockOPTBytesAfterFlashKey(*this);
}

int32_t QZ32MCU_3235::ConfigReadProtect(int32_t level) {
    return RewriteReadProtectAsWords(*this, level, {.eraseMustEnd = true, .userByteToFactory = false});
}
