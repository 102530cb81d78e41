// Shared pieces of the probe library's tests: scenario texts, serial buffers, and a fixture
// that gives every test a fresh library state and no real sleeps.
#pragma once

#include <gtest/gtest.h>

#include "QZDap.h"
#include "platform/sleep.h"
#include "sim/testing/sim_fixture.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace qz::probe::testing {

using qz::sim::testing::SimFixture;

// One probe of a scenario. `extra` is appended inside the probe object (e.g. faults).
inline std::string Probe(const std::string& transport, const std::string& serial,
                         const std::string& extra = {}, const std::string& pid = {}) {
    std::string p = R"({"transport": ")" + transport + R"(", "serial": ")" + serial + "\"";
    if (!pid.empty())
        p += R"(, "pid": ")" + pid + "\"";
    if (!extra.empty())
        p += ", " + extra;
    return p + "}";
}

inline std::string ScenarioOf(const std::vector<std::string>& probes, const std::string& bus = {}) {
    std::string s = "{";
    if (!bus.empty())
        s += R"("bus": )" + bus + ", ";
    s += R"("probes": [)";
    for (size_t i = 0; i < probes.size(); ++i)
        s += (i ? ", " : "") + probes[i];
    return s + "]}";
}

// The 20 caller buffers of HIDDev_GetDeviceNum.
struct SerialBuffers {
    explicit SerialBuffers(char fill = 0) {
        for (auto& b : storage)
            b.fill(fill);
        for (size_t i = 0; i < storage.size(); ++i)
            pointers[i] = storage[i].data();
    }
    char** get() { return pointers.data(); }
    std::string Text(size_t i) const { return std::string(storage[i].data()); }
    bool AllBytesAre(size_t i, char value) const {
        for (char c : storage[i]) {
            if (c != value)
                return false;
        }
        return true;
    }
    std::array<std::array<char, QZDAP_SERIAL_SIZE>, QZDAP_SERIAL_SLOTS> storage;
    std::array<char*, QZDAP_SERIAL_SLOTS> pointers;
};

// One raw exchange with a single request.
struct RawExchange {
    uint32_t Run(std::vector<uint8_t> request) {
        req = std::move(request);
        uint8_t* requests[] = {req.data()};
        int32_t lengths[] = {static_cast<int32_t>(req.size())};
        uint8_t* replies[] = {reply.data()};
        int32_t replyLengths[] = {-1};
        const uint32_t r = QZDAP_Commands(1, requests, lengths, replies, replyLengths);
        replyLength = replyLengths[0];
        return r;
    }
    std::vector<uint8_t> req;
    std::array<uint8_t, QZDAP_MAX_REPLY + 16> reply{};
    int32_t replyLength = -1;
};

// A 64-byte vendor request as the maintenance code builds it. The exchange tests use 0xD2, which
// the simulated probe answers with the generic echo (the commands it models check their fields).
inline std::vector<uint8_t> VendorRequest(uint8_t command, uint8_t tag = 0) {
    std::vector<uint8_t> r(64, 0);
    r[0] = command;
    r[1] = tag;
    return r;
}

class ProbeLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        qz::platform::SetSleepScale(0.0);
        ASSERT_EQ(QZDAP_DLL_Init(), 1);
    }
    void TearDown() override { QZDAP_DLL_DeInit(); }

    // Lists the probes and opens the one with `serial`; fails the test otherwise.
    void OpenProbe(const std::string& serial) {
        SerialBuffers buffers;
        ASSERT_GT(HIDDev_GetDeviceNum(buffers.get()), 0);
        ASSERT_EQ(HIDDev_SelectIndex(serial.c_str()), 0u);
        ASSERT_EQ(HIDDev_Open(), 0u);
    }
};

}  // namespace qz::probe::testing
