/* One memory access of a list run by QZDAP_RunAccesses. The target families build their lists of
 * this same struct and hand them down as they are: C sees `kind` as a plain word holding a
 * QZDAP_ACCESS_* value, C++ as the enumeration Kind with the same values and the same size. */
#ifndef QZDAP_ACCESS_H
#define QZDAP_ACCESS_H

#include <stdint.h>

#define QZDAP_ACCESS_WRITE32 0u  /* as QZDAP_WriteD32(address, value) */
#define QZDAP_ACCESS_READ32 1u   /* as QZDAP_ReadD32(address, &value) */
#define QZDAP_ACCESS_READMEM 2u  /* as QZDAP_ReadMem(&address, buffer, length) */
#define QZDAP_ACCESS_WRITEMEM 3u /* as QZDAP_WriteMem(&address, buffer, length, 0) */
#define QZDAP_ACCESS_NOT_RUN 0xFFFFFFFFu

/* C++ gives every field a zero default, so that a brace list may leave the later ones out. */
#ifdef __cplusplus
#define QZDAP_ACCESS_ZERO_ = {}
#else
#define QZDAP_ACCESS_ZERO_
#endif

typedef struct QZDAP_Access {
#ifdef __cplusplus
    enum class Kind : uint32_t {
        WriteWord = QZDAP_ACCESS_WRITE32,
        ReadWord = QZDAP_ACCESS_READ32,
        ReadBlock = QZDAP_ACCESS_READMEM,
        WriteBlock = QZDAP_ACCESS_WRITEMEM,
    };
    Kind kind = {};
#else
    uint32_t kind;
#endif
    uint32_t address QZDAP_ACCESS_ZERO_;
    uint32_t value QZDAP_ACCESS_ZERO_;  /* WRITE32: the word written; READ32: receives the word read */
    uint8_t* buffer QZDAP_ACCESS_ZERO_; /* READMEM: receives `length` bytes; WRITEMEM: the bytes written */
    uint32_t length QZDAP_ACCESS_ZERO_;
    uint32_t result QZDAP_ACCESS_ZERO_; /* output: 0, the failure word, or QZDAP_ACCESS_NOT_RUN */
} QZDAP_Access;

#undef QZDAP_ACCESS_ZERO_

#ifdef __cplusplus
static_assert(sizeof(QZDAP_Access::Kind) == sizeof(uint32_t), "kind keeps the C layout");
#endif

#endif /* QZDAP_ACCESS_H */
