// The records of the target object's lists and maps, and the routine image handle.
#pragma once

#include <cstdint>
#include <string>

struct FlashRegion {
    uint32_t Start;
    uint32_t End;  // inclusive
    uint32_t Type;
    uint32_t Subtype;
};

struct SRAMRegion {
    uint32_t Start;
    uint32_t End;  // inclusive
    uint32_t Type;
};

struct ExtraRegion {
    uint32_t Start;
    uint32_t End;   // exclusive
    uint32_t Word;  // not read by the family code
};

struct WPRegion {
    uint32_t Start;
    uint32_t End;        // inclusive
    uint32_t Protected;  // 1 protected
};

struct PageRecord {
    uint32_t Index;
    std::string Name;  // "Page" or "Sector"
    uint32_t Word0;
    uint32_t Word1;
    uint32_t Start;
    uint32_t End;   // inclusive
    uint32_t Size;  // bytes
};

// A routine image for target SRAM: constant data the object only points to. Word 0 is the initial
// stack pointer, word 1 the entry address.
struct RoutineImage {
    const uint8_t* Data = nullptr;
    uint32_t Length = 0;

    bool IsEmpty() const { return Data == nullptr || Length == 0; }
};

// Result of the access-port scan: count, number of the last port found, and per port number IDR,
// BASE (low 4 bits cleared), CPUID, port number, memory-port flag, CPU part number.
struct AccessPortScan {
    static constexpr int kPorts = 255;
    static constexpr int kWordsPerPort = 6;
    int32_t Count = 0;
    int32_t Last = 0;
    uint32_t Entries[kPorts][kWordsPerPort] = {};
};
