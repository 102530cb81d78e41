/* An RV32 routine image: loaded at the SRAM base with its entry at byte 0, below the mailbox at
 * +0x7E0. No data or bss: everything it keeps lives on its stack, which grows down from the
 * mailbox. */
OUTPUT_ARCH(riscv)
ENTRY(RoutineEntry)

MEMORY
{
    IMAGE (rwx) : ORIGIN = 0x20000000, LENGTH = 0x7E0
}

__stack_top = ORIGIN(IMAGE) + LENGTH(IMAGE);
__stack_size = 0x100;

SECTIONS
{
    .image :
    {
        KEEP(*(.entry))
        *(.text .text.*)
        *(.rodata .rodata.* .srodata .srodata.*)
        __data_start = .;
        *(.data .data.* .sdata .sdata.* .bss .bss.* .sbss .sbss.* COMMON)
        __data_end = .;
        . = ALIGN(4);
        __image_end = .;
    } > IMAGE

    /DISCARD/ : { *(.comment) *(.riscv.attributes) *(.note*) *(.eh_frame*) }

    ASSERT(__data_end == __data_start, "routines must not use data or bss")
    ASSERT(__image_end + __stack_size <= __stack_top, "routine image leaves too little stack")
}
