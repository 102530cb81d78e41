/* Bank 0 of the dual-core series' two-bank controller (series 32203) as the routines drive it. */
#ifndef QZ_ROUTINE_DUAL_FMC_H
#define QZ_ROUTINE_DUAL_FMC_H

#include <stdint.h>

#define DUAL_FMC_BASE 0x49002014u
#define DUAL_FMC_REG(offset) (*(volatile uint32_t*)(DUAL_FMC_BASE + (offset)))
#define DUAL_STAT0 DUAL_FMC_REG(0x04u)
#define DUAL_CTL0 DUAL_FMC_REG(0x08u)
#define DUAL_ADDR0 DUAL_FMC_REG(0x0Cu)
#define DUAL_DATA0_LOW DUAL_FMC_REG(0x10u)
#define DUAL_DATA0_HIGH DUAL_FMC_REG(0x14u)

#define DUAL_STAT_BUSY (1u << 0)
#define DUAL_STAT_FLAGS 0x16u
#define DUAL_CTL_PG (1u << 0)
#define DUAL_CTL_START (1u << 6)
#define DUAL_CTL_LK (1u << 7)

#endif
