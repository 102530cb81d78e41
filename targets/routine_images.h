// The routine images that the target classes load into target SRAM, by name. The images are
// target code built from routines/; a class constructor takes the ones it uses from here.
#pragma once

#include "targets/target_records.h"

enum class RoutineId {
    BaseProgram,  // 32-bit units
    BaseBlankCheck,
    BaseChecksum,
    Program3215,
    Program3219,
    Program32201,
    BlankCheck32201,
    Checksum32201,
    Program32301,
    BlankCheck32301,
    Checksum32301,
    Program32303,
    BlankCheck32303,
    Checksum32303,
    Program32305,
    BlankCheck32305,
    Checksum32305,
    Program32305L,
    BlankCheck32305L,
    Checksum32305L,
    Program3231S,
    BlankCheck3231S,
    Checksum3231S,
    Program3233S,
    BlankCheck3233S,
    Checksum3233S,
    Program3235,
    BlankCheck3235,
    Checksum3235,
    Program3237,
    BlankCheck3237,
    Checksum3237,
    Program3239Swapped,  // chosen when the bank-swap bit is set
    Program3239,
    BlankCheck3239,
    Checksum3239,
    Program3255,
    Program32101,
    Program32101NonSecure,
    Program32101Secure,
    BlankCheck32101,
    Checksum32101NonSecure,  // linked for SRAM at 0x20000000
    Checksum32101Secure,     // linked for SRAM at 0x30000000
    ProgramQspi32101,
    ProgramQspi32101Secure,
    BlankCheckQspi32101,
    Program32501,  // RV32
    BlankCheck32501,
    Checksum32501,
    Program32103,
    Program3271,
    BlankCheck3271,
    Checksum3271,
    Program3273,
    Program32203Bank0,
    Program32203Bank1,
    Program32203HsmBank0,
    Program32203HsmBank1,
    BlankCheck32203,
    BlankCheck32203Hsm,
    Checksum32203,
    Checksum32203Hsm,
    BlankCheck32101Secure,  // linked for SRAM at 0x30000000
};

// The image for an id; an empty image while it is not built.
RoutineImage FindRoutineImage(RoutineId id);
