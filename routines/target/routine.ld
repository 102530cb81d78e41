/* A routine image: loaded at the SRAM base, below the mailbox at +0x7E0. No data or bss:
 * everything a routine keeps lives on its stack, which grows down from the mailbox. The SRAM base
 * is 0x20000000 unless the link defines __image_origin (another alias of the SRAM). */
MEMORY
{
    IMAGE (rwx) : ORIGIN = DEFINED(__image_origin) ? __image_origin : 0x20000000, LENGTH = 0x7E0
}

__stack_top = ORIGIN(IMAGE) + LENGTH(IMAGE);
__stack_size = 0x100;

SECTIONS
{
    .image :
    {
        KEEP(*(.header))
        *(.text .text.*)
        *(.rodata .rodata.*)
        __data_start = .;
        *(.data .data.* .bss .bss.* COMMON)
        __data_end = .;
        . = ALIGN(4);
        __image_end = .;
    } > IMAGE

    /DISCARD/ : { *(.ARM.exidx*) *(.ARM.attributes) *(.comment) }

    ASSERT(__data_end == __data_start, "routines must not use data or bss")
    ASSERT(__image_end + __stack_size <= __stack_top, "routine image leaves too little stack")
}
