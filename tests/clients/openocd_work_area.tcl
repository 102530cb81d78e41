# With a work area, verify_image runs OpenOCD's own checksum code on the emulated core, which
# must stop at its BKPT. Expects QZ_SRAM (4 KB free after 0x400) and QZ_IMAGE (a raw image file).
source [file dirname [info script]]/openocd_report.tcl

init
set image_at [expr {$QZ_SRAM + 0x400}]
check halt { halt; qz32.cpu curstate }
check load-image { load_image $QZ_IMAGE $image_at bin; list loaded }
check verify-image { verify_image $QZ_IMAGE $image_at bin; list verified }
check verify-detects-change {
    mwb [expr {$image_at + 0x21}] [expr {([lindex [read_memory [expr {$image_at + 0x21}] 8 1] 0] ^ 0xff)}]
    if {[catch {verify_image $QZ_IMAGE $image_at bin}]} { list detected } else { list missed }
}
check state-after { qz32.cpu curstate }
shutdown
