# Connects, then prints each observation as one "qz: NAME VALUE" line for the test to judge.
# Expects QZ_SRAM (an SRAM address with 8 KB free) and QZ_IMAGE (a raw image file).

source [file dirname [info script]]/openocd_report.tcl

init

check dpidr { hex32 [qz32.dap dpreg 0] }
check cpuid { word_at 0xE000ED00 }

set base [expr {$QZ_SRAM}]

check halt { halt; qz32.cpu curstate }
# The core resumes into a branch-to-self in SRAM and must be found there when halted again.
check resume {
    mww $base 0xe7fee7fe
    reg pc $base
    reg xPSR 0x01000000
    resume
    qz32.cpu curstate
}
check halt-again { halt; qz32.cpu curstate }
check pc-in-loop {
    regexp {0x[0-9a-fA-F]+} [reg pc] pc
    expr {$pc >= $base && $pc < $base + 4 ? "yes" : "no $pc"}
}

check word { mww [expr {$base + 0x100}] 0x12345678; word_at [expr {$base + 0x100}] }
check word-other { mww [expr {$base + 0x104}] 0xa5a55a5a; word_at [expr {$base + 0x104}] }

# Blocks that run over 1 KB boundaries, where the MEM-AP's address auto-increment stops.
set words {}
for {set i 0} {$i < 16} {incr i} { lappend words [expr {0x01010101 * $i + 0x10000000}] }
check words-across-1k { write_memory [expr {$base + 0x3e0}] 32 $words; mismatches [expr {$base + 0x3e0}] 32 $words }

set bytes {}
for {set i 0} {$i < 23} {incr i} { lappend bytes [expr {($i * 37 + 11) & 0xff}] }
check bytes-across-1k { write_memory [expr {$base + 0x7f5}] 8 $bytes; mismatches [expr {$base + 0x7f5}] 8 $bytes }

set halves {}
for {set i 0} {$i < 12} {incr i} { lappend halves [expr {($i * 0x1111 + 0x0f0f) & 0xffff}] }
check halves-across-1k { write_memory [expr {$base + 0xbf6}] 16 $halves; mismatches [expr {$base + 0xbf6}] 16 $halves }

set big {}
for {set i 0} {$i < 768} {incr i} { lappend big [expr {($i * 0x9e3779b9) & 0xffffffff}] }
check block-3k { write_memory [expr {$base + 0x1000}] 32 $big; mismatches [expr {$base + 0x1000}] 32 $big }

# OpenOCD rewrites TAR only at 4 KB boundaries on a Cortex-M3 (its AHB-AP increments over 4 KB).
set wide {}
for {set i 0} {$i < 160} {incr i} { lappend wide [expr {($i * 0x01000193 + 0x5bd1e995) & 0xffffffff}] }
check block-across-4k { write_memory [expr {$base + 0x1f80}] 32 $wide; mismatches [expr {$base + 0x1f80}] 32 $wide }

set image_at [expr {$base + 0x400 - 0x10}]
check load-image { load_image $QZ_IMAGE $image_at bin; list loaded }
check verify-image { verify_image $QZ_IMAGE $image_at bin; list verified }
# A changed byte must make the verification fail, or it proved nothing.
check verify-detects-change {
    mwb [expr {$image_at + 0x21}] [expr {([lindex [read_memory [expr {$image_at + 0x21}] 8 1] 0] ^ 0xff)}]
    if {[catch {verify_image $QZ_IMAGE $image_at bin}]} { list detected } else { list missed }
}

check resume-end { resume; qz32.cpu curstate }
shutdown
