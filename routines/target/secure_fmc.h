/* The series-32101 flash controller as the routines drive it: one side of it, non-secure
 * (0x40022000: KEY, STAT, CTL; flash at 0x08000000) or, with SECURE_SIDE, secure (0x50022000:
 * SECKEY, SECSTAT, SECCTL; flash at 0x0C000000). */
#ifndef QZ_ROUTINE_SECURE_FMC_H
#define QZ_ROUTINE_SECURE_FMC_H

#include <stdint.h>

#ifdef SECURE_SIDE
#define FMC_BASE 0x50022000u
#define FMC_KEY_OFFSET 0x24u
#define FMC_STAT_OFFSET 0x2Cu
#define FMC_CTL_OFFSET 0x30u
#define FLASH_ALIAS(address) ((address) | 0x04000000u)
#else
#define FMC_BASE 0x40022000u
#define FMC_KEY_OFFSET 0x04u
#define FMC_STAT_OFFSET 0x0Cu
#define FMC_CTL_OFFSET 0x10u
#define FLASH_ALIAS(address) ((address) & ~0x04000000u)
#endif

#define FMC_REG(offset) (*(volatile uint32_t*)(FMC_BASE + (offset)))
#define FMC_KEY1 0x45670123u
#define FMC_KEY2 0xCDEF89ABu
#define FMC_STAT_BUSY (1u << 0)
#define FMC_STAT_FLAGS 0x1Cu
#define FMC_CTL_PG (1u << 0)
#define FMC_CTL_LK (1u << 7)

#endif
