/* The flash controller of the high-performance series (3271) as the routines drive it, and the
 * independent watchdog they reload while they run. */
#ifndef QZ_ROUTINE_HP_FMC_H
#define QZ_ROUTINE_HP_FMC_H

#include <stdint.h>

#define HP_FMC_BASE 0x52002004u
#define HP_FMC_REG(offset) (*(volatile uint32_t*)(HP_FMC_BASE + (offset)))
#define HP_CTL HP_FMC_REG(0x08u)
#define HP_STAT HP_FMC_REG(0x0Cu)

#define HP_CTL_LK (1u << 0)
#define HP_CTL_PG (1u << 1)
#define HP_STAT_BUSY (1u << 0)
#define HP_STAT_FLAGS 0x47870000u  /* every flag, cleared by writing 1 */
#define HP_STAT_ERRORS 0x47860000u /* every flag but the end of operation */

#define HP_WATCHDOG_KEY (*(volatile uint32_t*)0x58004800u)
#define HP_WATCHDOG_RELOAD 0xAAAAu

#endif
