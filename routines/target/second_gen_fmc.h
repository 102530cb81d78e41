/* The second-generation flash controller (series 32305 and 32305L) as the routines drive it. */
#ifndef QZ_ROUTINE_SECOND_GEN_FMC_H
#define QZ_ROUTINE_SECOND_GEN_FMC_H

#include <stdint.h>

#ifndef FMC_BASE
#define FMC_BASE 0x40022000u
#endif

#define FMC_REG(offset) (*(volatile uint32_t*)(FMC_BASE + (offset)))
#define FMC_STAT_OFFSET 0x10u
#define FMC_CTL_OFFSET 0x14u

#define FMC_STAT_BUSY (1u << 16)
/* A variant of the controller with other flags sets these two before including. */
#ifndef FMC_STAT_ERRORS
#define FMC_STAT_ERRORS 0xD8u /* programming, write-protection, size and sequence errors */
#endif
#ifndef FMC_STAT_CLEAR_ALL
#define FMC_STAT_CLEAR_ALL 0x12FBu
#endif
#define FMC_CTL_PG (1u << 0)
#define FMC_CTL_LK (1u << 31)

#endif
