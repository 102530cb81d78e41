/* The classic two-bank flash controller as the routines drive it. */
#ifndef QZ_ROUTINE_CLASSIC_FMC_H
#define QZ_ROUTINE_CLASSIC_FMC_H

#include <stdint.h>

#ifndef FMC_BASE
#define FMC_BASE 0x40022000u
#endif
/* Bank 1 starts at a fixed address, or (BANK1_AT_HALF_FLASH) at half the flash, whose size in KB
 * the chip keeps in the half-word at FLASH_SIZE_KB_ADDRESS. */
#ifdef BANK1_AT_HALF_FLASH
#define FLASH_BASE 0x08000000u
#define FLASH_SIZE_KB_ADDRESS 0x1FFFF7E0u
#define BANK1_START (FLASH_BASE + (uint32_t)(*(volatile const uint16_t*)FLASH_SIZE_KB_ADDRESS) * 512u)
#elif !defined(BANK1_START)
#define BANK1_START 0x08080000u
#endif

#define FMC_REG(offset) (*(volatile uint32_t*)(FMC_BASE + (offset)))
#define FMC_STAT0_OFFSET 0x0Cu
#define FMC_CTL0_OFFSET 0x10u
#define FMC_BANK1_DELTA 0x40u /* STAT1 and CTL1 lie 0x40 above STAT0 and CTL0 */

#define FMC_STAT_BUSY (1u << 0)
#define FMC_STAT_PGERR (1u << 2)
#define FMC_STAT_WPERR (1u << 4)
#define FMC_STAT_ENDF (1u << 5)
#define FMC_CTL_PG (1u << 0)
#define FMC_CTL_LK (1u << 7)

#endif
