// The AES cipher against the published vectors (FIPS-197 appendix C, SP 800-38A F.2), the
// chaining across calls, deciphering in place, and unusable keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/maintenance/aes_cipher.h"

namespace {

using namespace qz::maintenance;
using Bytes = std::vector<uint8_t>;

// Reads two digits per byte, so "2b7e" gives 0x2B, 0x7E. The test on i + 1 drops a lone last digit
// and also copes with empty text, where size() - 1 would wrap.
Bytes Hex(const std::string& text) {
    Bytes b;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        b.push_back(uint8_t(std::stoul(text.substr(i, 2), nullptr, 16)));
    return b;
}

// The name becomes the end of the test's name, so it must be unique and hold only letters, digits
// and underscores. bits has to match the key text: 32 hex digits for 128, 48 for 192, 64 for 256.
struct BlockVector {
    const char* name;
    int32_t bits;
    const char* key;
    const char* cipher;
};

class FipsVectorTest : public ::testing::TestWithParam<BlockVector> {};

TEST_P(FipsVectorTest, EnciphersAndDeciphersTheAppendixBlock) {
    const BlockVector& v = GetParam();
    const Bytes key = Hex(v.key);
    const Bytes plain = Hex("00112233445566778899aabbccddeeff");
    AesKey enc;
    AesKey dec;
    // Each direction needs its own key setup from the same key bytes: enc serves only enciphering
    // here and dec only deciphering.
    ASSERT_EQ(AesSetEncryptKey(key.data(), v.bits, &enc), 0);
    ASSERT_EQ(AesSetDecryptKey(key.data(), v.bits, &dec), 0);
    Bytes out(16);
    AesEncryptBlock(plain.data(), out.data(), &enc);
    EXPECT_EQ(out, Hex(v.cipher));
    AesDecryptBlock(out.data(), out.data(), &dec);  // in place
    EXPECT_EQ(out, plain);
}

INSTANTIATE_TEST_SUITE_P(
    Fips197, FipsVectorTest,
    ::testing::Values(
        BlockVector{"C1_128", 128, "000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
        BlockVector{"C2_192", 192, "000102030405060708090a0b0c0d0e0f1011121314151617",
                    "dda97ca4864cdfe06eaf70a0ec0d7191"},
        BlockVector{"C3_256", 256, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
                    "8ea2b7ca516745bfeafc49904b496089"}),
    [](const auto& info) { return std::string(info.param.name); });

// SP 800-38A F.2.1 / F.2.2: CBC-AES128.
const Bytes kCbcKey = Hex("2b7e151628aed2a6abf7158809cf4f3c");
// AesCbcCrypt updates the vector it is given, so the tests pass a copy and keep this one to start
// the next chain.
const Bytes kCbcIv = Hex("000102030405060708090a0b0c0d0e0f");
// Four blocks of 16 bytes, which the chaining test splits into two calls of 32.
const Bytes kCbcPlain =
    Hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
        "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
const Bytes kCbcCipher =
    Hex("7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
        "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7");

// Sets both keys afresh before each test. A failed ASSERT in SetUp keeps the test body from
// running with unusable keys.
class CbcTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(AesSetEncryptKey(kCbcKey.data(), 128, &enc_), 0);
        ASSERT_EQ(AesSetDecryptKey(kCbcKey.data(), 128, &dec_), 0);
    }
    AesKey enc_;
    AesKey dec_;
};

TEST_F(CbcTest, EnciphersTheF21Vector) {
    Bytes iv = kCbcIv;
    Bytes out(kCbcPlain.size());
    AesCbcCrypt(kCbcPlain.data(), out.data(), out.size(), &enc_, iv.data(), kAesCbcEncipher);
    EXPECT_EQ(out, kCbcCipher);
    // CBC mixes each plain block with the cipher block before it, so handing back the last cipher
    // block lets a further call continue the chain.
    EXPECT_EQ(iv, Bytes(kCbcCipher.end() - 16, kCbcCipher.end())) << "the vector holds the last block";
}

TEST_F(CbcTest, DeciphersTheF22VectorInPlaceAsIntoAnotherBuffer) {
    Bytes iv = kCbcIv;
    Bytes out(kCbcCipher.size());
    AesCbcCrypt(kCbcCipher.data(), out.data(), out.size(), &dec_, iv.data(), 0);
    EXPECT_EQ(out, kCbcPlain);
    // Deciphering also leaves the last cipher block in the vector, not the last plain one, since
    // that is what the next block needs.
    EXPECT_EQ(iv, Bytes(kCbcCipher.end() - 16, kCbcCipher.end()));

    Bytes inPlace = kCbcCipher;
    Bytes iv2 = kCbcIv;
    // In place, writing a plain block destroys the cipher block that the next one depends on, so
    // the cipher has to save it first. The mode 2 deciphers just as 0 does above.
    AesCbcCrypt(inPlace.data(), inPlace.data(), inPlace.size(), &dec_, iv2.data(), 2);
    EXPECT_EQ(inPlace, out);
    EXPECT_EQ(iv2, iv);
}

TEST_F(CbcTest, TwoChainedCallsEqualOne) {
    Bytes iv = kCbcIv;
    Bytes out(64);
    // The vector is deliberately not reloaded between the two calls: after 32 bytes it holds the
    // second cipher block, which the third plain block must be mixed with.
    AesCbcCrypt(kCbcPlain.data(), out.data(), 32, &enc_, iv.data(), kAesCbcEncipher);
    AesCbcCrypt(kCbcPlain.data() + 32, out.data() + 32, 32, &enc_, iv.data(), kAesCbcEncipher);
    EXPECT_EQ(out, kCbcCipher);

    Bytes plain(64);
    iv = kCbcIv;
    AesCbcCrypt(kCbcCipher.data(), plain.data(), 32, &dec_, iv.data(), 0);
    AesCbcCrypt(kCbcCipher.data() + 32, plain.data() + 32, 32, &dec_, iv.data(), 0);
    EXPECT_EQ(plain, kCbcPlain);

    // Reloading the vector restarts the chain: the second half enciphers as a first block would.
    iv = kCbcIv;
    Bytes restarted(32);
    AesCbcCrypt(kCbcPlain.data(), restarted.data(), 32, &enc_, iv.data(), kAesCbcEncipher);
    // The call above left the second cipher block in the vector. Without this reload, the first
    // plain block would be mixed with that and would not give the first cipher block again.
    iv = kCbcIv;
    AesCbcCrypt(kCbcPlain.data(), restarted.data(), 16, &enc_, iv.data(), kAesCbcEncipher);
    EXPECT_EQ(Bytes(restarted.begin(), restarted.begin() + 16),
              Bytes(kCbcCipher.begin(), kCbcCipher.begin() + 16));
}

TEST(AesKeyTest, AKeyOfAnotherLengthIsRefusedAndGivesOnlyZeros) {
    const Bytes key = Hex("000102030405060708090a0b0c0d0e0f");
    AesKey k;
    ASSERT_EQ(AesSetEncryptKey(key.data(), 128, &k), 0);
    // The refused setup overwrites k, so a caller that ignores the -2 gets zeros and not output
    // under the earlier key.
    EXPECT_EQ(AesSetEncryptKey(key.data(), 100, &k), -2) << "a good key before does not survive";
    // The 0xEE filler shows that the zeros are really written.
    Bytes out(16, 0xEE);
    const Bytes plain = Hex("00112233445566778899aabbccddeeff");
    AesEncryptBlock(plain.data(), out.data(), &k);
    EXPECT_EQ(out, Bytes(16, 0));
    out.assign(16, 0xEE);
    AesDecryptBlock(plain.data(), out.data(), &k);
    EXPECT_EQ(out, Bytes(16, 0));

    Bytes iv(16, 0x77);
    Bytes chained(32, 0xEE);
    Bytes twoBlocks(32, 0x33);
    AesCbcCrypt(twoBlocks.data(), chained.data(), 32, &k, iv.data(), kAesCbcEncipher);
    EXPECT_EQ(chained, Bytes(32, 0));
    // No cipher block was produced, so the vector keeps its 0x77 bytes instead of moving on.
    EXPECT_EQ(iv, Bytes(16, 0x77));
    AesCbcCrypt(twoBlocks.data(), twoBlocks.data(), 32, &k, iv.data(), 0);
    EXPECT_EQ(twoBlocks, Bytes(32, 0)) << "in place too: the plain text is not left behind";

    EXPECT_EQ(AesSetDecryptKey(key.data(), 0, &k), -2);
    EXPECT_EQ(AesSetDecryptKey(key.data(), 512, &k), -2);
    // A null key or a null target answers -1, while a key length that is not supported answers -2.
    EXPECT_EQ(AesSetEncryptKey(nullptr, 128, &k), -1);
    EXPECT_EQ(AesSetEncryptKey(key.data(), 128, nullptr), -1);
    EXPECT_EQ(AesSetDecryptKey(key.data(), 128, nullptr), -1);
    AesEncryptBlock(plain.data(), out.data(), nullptr);
    EXPECT_EQ(out, Bytes(16, 0)) << "no key is an unusable key";
}

}  // namespace
