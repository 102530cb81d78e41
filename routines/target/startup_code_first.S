/* The entry stub of a routine that the host starts at its first byte (no image header): it sets
 * its own stack, runs on MSP with interrupts masked, whatever state the core was left in. */
    .syntax unified
    .thumb

    .section .header, "ax"
    .thumb_func
    .global RoutineEntry
RoutineEntry:
    cpsid i
    movs r0, #0
    msr control, r0
    isb
    ldr r0, =__stack_top
    mov sp, r0
    bl RoutineMain
1:  b 1b
    .ltorg
