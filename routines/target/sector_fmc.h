/* The sector flash controller of series 3215 and 3219 as the routines drive it. */
#ifndef QZ_ROUTINE_SECTOR_FMC_H
#define QZ_ROUTINE_SECTOR_FMC_H

#include <stdint.h>

#define SECTOR_FMC_BASE 0x40023C00u
#define SECTOR_FMC_REG(offset) (*(volatile uint32_t*)(SECTOR_FMC_BASE + (offset)))
#define SECTOR_STAT SECTOR_FMC_REG(0x0Cu)
#define SECTOR_CTL SECTOR_FMC_REG(0x10u)

#define SECTOR_STAT_BUSY (1u << 16)
#define SECTOR_STAT_FLAGS 0x1F7u  /* every flag, cleared by writing 1 */
#define SECTOR_STAT_ERRORS 0x1F6u /* every flag but the end of operation */
#define SECTOR_CTL_PG (1u << 0)
#define SECTOR_CTL_SIZE_MASK 0x300u
#define SECTOR_CTL_SIZE32 0x200u
#define SECTOR_CTL_LK (1u << 31)

#endif
