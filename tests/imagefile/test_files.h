// Helpers shared by the image-file tests: the files in data/ and record builders.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qz::imagefile::test {

inline std::string DataPath(const std::string& name) {
    return std::string(QZ_IMAGEFILE_TEST_DATA) + "/" + name;
}

inline std::string ReadDataFile(const std::string& name) {
    std::ifstream in(DataPath(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string HexBytes(const std::vector<uint8_t>& bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t b : bytes) {
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

// An Intel HEX record with a correct checksum, without a line end.
inline std::string HexRecord(uint8_t type, uint16_t address, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> bytes{static_cast<uint8_t>(data.size()), static_cast<uint8_t>(address >> 8),
                               static_cast<uint8_t>(address), type};
    bytes.insert(bytes.end(), data.begin(), data.end());
    uint8_t sum = 0;
    for (uint8_t b : bytes) {
        sum = static_cast<uint8_t>(sum + b);
    }
    bytes.push_back(static_cast<uint8_t>(0 - sum));
    return ":" + HexBytes(bytes);
}

// An S1/S2/S3 record (checksum included, though the reader does not check it).
inline std::string SRecord(int type, uint32_t address, const std::vector<uint8_t>& data) {
    const int addressBytes = type + 1;
    std::vector<uint8_t> bytes{static_cast<uint8_t>(addressBytes + data.size() + 1)};
    for (int i = addressBytes - 1; i >= 0; --i) {
        bytes.push_back(static_cast<uint8_t>(address >> (8 * i)));
    }
    bytes.insert(bytes.end(), data.begin(), data.end());
    uint8_t sum = 0;
    for (uint8_t b : bytes) {
        sum = static_cast<uint8_t>(sum + b);
    }
    bytes.push_back(static_cast<uint8_t>(~sum));
    return "S" + std::to_string(type) + HexBytes(bytes);
}

}  // namespace qz::imagefile::test
