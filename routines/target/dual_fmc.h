/* One bank of the dual-core series' two-bank controller (series 32203) as the routines drive it:
 * bank 0 unless DUAL_BANK is 1 (its registers 0x100 further on). */
#ifndef QZ_ROUTINE_DUAL_FMC_H
#define QZ_ROUTINE_DUAL_FMC_H

#include <stdint.h>

#ifndef DUAL_BANK
#define DUAL_BANK 0
#endif

#define DUAL_FMC_BASE (0x49002014u + 0x100u * (DUAL_BANK))
#define DUAL_FMC_REG(offset) (*(volatile uint32_t*)(DUAL_FMC_BASE + (offset)))
#define DUAL_STAT DUAL_FMC_REG(0x04u)
#define DUAL_CTL DUAL_FMC_REG(0x08u)
#define DUAL_ADDR DUAL_FMC_REG(0x0Cu)
#define DUAL_DATA_LOW DUAL_FMC_REG(0x10u)
#define DUAL_DATA_HIGH DUAL_FMC_REG(0x14u)

#define DUAL_STAT_BUSY (1u << 0)
#define DUAL_STAT_FLAGS 0x16u
#define DUAL_CTL_PG (1u << 0)
#define DUAL_CTL_START (1u << 6)
#define DUAL_CTL_LK (1u << 7)

#endif
