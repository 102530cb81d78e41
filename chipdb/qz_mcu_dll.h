/* QZ_MCU_DLL: the chip-parameter library. It holds one selected chip: a successful selection call
 * selects it, and each query without arguments describes that chip until the next selection.
 * Before any selection the queries answer 0 and empty texts. Returned texts are never null and
 * stay valid for the life of the process. */
#ifndef QZ_MCU_DLL_H
#define QZ_MCU_DLL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QZ_MCU_DLL_API __attribute__((visibility("default")))

/* Nonzero = done. */
QZ_MCU_DLL_API int32_t QZ32MCU_DLL_Init(void);
QZ_MCU_DLL_API int32_t QZ32MCU_DLL_UnInit(void);

/* id points to 8 bytes: the two identification words as read from the chip (little-endian). A
 * 4-byte tag is passed as the tag followed by 0xFFFFFFFF. All zeros or all ones never match.
 * Nonzero = known and selected; on failure the previous selection stays. */
QZ_MCU_DLL_API int32_t QZ32MCU_InitParaByMCUID(const void* id);
/* Part-number selection; ASCII case is ignored. */
QZ_MCU_DLL_API int32_t QZ32MCU_InitParaByPartNo(const char* partNo);

QZ_MCU_DLL_API int32_t QZ32MCU_GetMCUSeries(void);
/* 1 Cortex-M3, 2 Cortex-M4, 3 Cortex-M23, 4 RISC-V, 5 Cortex-M33, 6 Cortex-M7. */
QZ_MCU_DLL_API int32_t QZ32MCU_GetMCUCore(void);
/* The identification bytes (8 readable bytes) and how many of them are the id (8, or 4 for a tag). */
QZ_MCU_DLL_API const char* QZ32MCU_GetMCUID(void);
QZ_MCU_DLL_API int32_t QZ32MCU_GetMCUIDSize(void);
QZ_MCU_DLL_API const char* QZ32MCU_GetMCUPartNo(void);
/* KB; main flash 0 = flashless. */
QZ_MCU_DLL_API uint32_t QZ32MCU_GetFlashSize(void);
QZ_MCU_DLL_API uint32_t QZ32MCU_GetDFlashSize(void);
QZ_MCU_DLL_API uint32_t QZ32MCU_GetPagePerSector(void);
/* Bank-0 page bytes, and the page count of all banks. */
QZ_MCU_DLL_API uint32_t QZ32MCU_GetPageSize(void);
QZ_MCU_DLL_API uint32_t QZ32MCU_GetPageNumber(void);
QZ_MCU_DLL_API uint16_t QZ32MCU_GetSRAMSize(void);
/* Page counts of the first and the second flash bank. */
QZ_MCU_DLL_API uint32_t QZ32MCU_GetBank1PageNumber(void);
QZ_MCU_DLL_API uint32_t QZ32MCU_GetBank2PageNumber(void);
/* Page pageIndex of the selected chip (second-bank pages count from 256; sector parts by sector
 * number): record = {index, start, end (inclusive), size in bytes, bank, 0}. Nonzero = found. */
QZ_MCU_DLL_API int32_t QZ32MCU_GetOnePageInfo(int32_t pageIndex, uint32_t record[6]);

/* Number of known part numbers; GetPartNoList fills out[0 .. map size - 1] with texts the library
 * keeps owning and returns how many it wrote. */
QZ_MCU_DLL_API int32_t QZ32MCU_GetMCUMapSize(void);
QZ_MCU_DLL_API int32_t QZ32MCU_GetPartNoList(const char** out);
/* Product-id texts of a part number: their count, and each copied into a caller buffer of 9 bytes
 * (at most 8 characters and the terminator). Returns the number of buffers filled. */
QZ_MCU_DLL_API int32_t QZ32MCU_GetMCUPartNoCount(const char* partNo);
QZ_MCU_DLL_API int32_t QZ32MCU_GetMCUPartNoPID(const char* partNo, char** out);

#ifdef __cplusplus
}
#endif

#endif /* QZ_MCU_DLL_H */
