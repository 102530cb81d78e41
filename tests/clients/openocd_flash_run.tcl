# Programs a small firmware into flash through the classic flash controller's registers, then
# lets it run from reset: it stores a marker word in SRAM and spins in flash.
source [file dirname [info script]]/openocd_report.tcl

init
set fmc 0x40022000
# Vector table (MSP, reset handler 0x08000008) and: ldr r0,=0x20000200; ldr r1,=0xC0DEF1A5;
# str r1,[r0]; b .; the two literals.
set firmware {0x20001000 0x08000009 0x49024801 0xe7fe6001 0x20000200 0xc0def1a5}

check halt { halt; qz32.cpu curstate }
check program {
    mww [expr {$fmc + 0x04}] 0x45670123
    mww [expr {$fmc + 0x04}] 0xcdef89ab
    mww [expr {$fmc + 0x10}] 0x1
    write_memory 0x08000000 32 $firmware
    mww [expr {$fmc + 0x10}] 0x0
    mismatches 0x08000000 32 $firmware
}
check marker-before { word_at 0x20000200 }
check reset-run { reset run; qz32.cpu curstate }
check halt-after { halt; qz32.cpu curstate }
check marker { word_at 0x20000200 }
check pc-in-image {
    regexp {0x[0-9a-fA-F]+} [reg pc] pc
    expr {$pc >= 0x08000008 && $pc < 0x08000010 ? "yes" : "no $pc"}
}
shutdown
