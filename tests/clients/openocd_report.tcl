# Reporting helpers of the OpenOCD check scripts: each observation becomes one
# "qz: NAME VALUE" line for the test to judge.

proc report {name value} { echo "qz: $name $value" }

# Runs `script` one level up and reports its result, or "error" and the message.
proc check {name script} {
    if {[catch {uplevel 1 $script} result]} {
        report $name "error [string map {"\n" " "} $result]"
    } else {
        report $name $result
    }
}

proc hex32 {value} { format 0x%08x $value }

proc word_at {address} { hex32 [lindex [read_memory $address 32 1] 0] }

# Words that differ between `expected` and what reads back from `address`, as a count.
proc mismatches {address width expected} {
    set got [read_memory $address $width [llength $expected]]
    set bad 0
    foreach e $expected g $got {
        if {$e != $g} { incr bad }
    }
    return $bad
}
