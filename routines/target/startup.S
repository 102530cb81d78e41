/* Image header (initial MSP, entry) and the entry stub shared by every routine.
 * The host sets MSP and PC from the header; the stub also makes sure the routine runs on MSP
 * with interrupts masked, whatever state the application left the core in. */
    .syntax unified
    .thumb

    .section .header, "a"
    .word __stack_top
    .word RoutineEntry

    .text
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
