/* Entry of every RV32 routine, at the image's first byte: the host points dpc here and lets the
 * hart run. The routine keeps its stack below the mailbox and needs no other set-up, so the host
 * may halt and resume it at any instruction. */
    .section .entry, "ax"
    .global RoutineEntry
RoutineEntry:
    la sp, __stack_top
    call RoutineMain
1:  j 1b
