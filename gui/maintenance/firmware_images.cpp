/*
 * Joins each linked, enciphered image with its size and version from the generated spec table and
 * with its generated CRC constant. The role is the key for the table lookup, and the sizes found
 * that way are checked while compiling, so an image of an unexpected length stops the build. Each
 * descriptor is built on the first call of its accessor and then shared, so the references stay
 * valid until the program ends. The image bytes are not copied: a descriptor points into the
 * linked array.
 */
#include "gui/maintenance/firmware_images.h"

#include "firmware_images_generated.h"
#include "probefirmware/firmware_image_format.h"

extern "C" {
// Declared without a bound, so sizeof cannot measure these arrays here; their lengths come from
// the spec table instead.
extern const uint8_t qz_firmware_LegacyAppImage[];
extern const uint8_t qz_firmware_Iap2LoaderImage[];
extern const uint8_t qz_firmware_HidAppImage[];
extern const uint8_t qz_firmware_BulkAppImageKind6[];
extern const uint8_t qz_firmware_BulkAppImageKind8[];
extern const uint8_t qz_firmware_BulkAppImageOther[];
}

namespace qz::maintenance {

namespace {

using namespace firmware;
using namespace firmware::generated;

// The first table entry with the role wins. A role without an entry gives 0, which the page-count
// check below would accept (0 pages), so it is the exact size assertions that catch a missing
// entry.
constexpr uint32_t SizeOf(FirmwareRole role) {
    for (const auto& spec : kFirmwareImageSpecs) {
        if (spec.role == role)
            return spec.size;
    }
    return 0;
}

// Has no assertion of its own: a role missing from the table would give version 0, but the size
// assertions already stop the build in that case.
constexpr uint32_t VersionOf(FirmwareRole role) {
    for (const auto& spec : kFirmwareImageSpecs) {
        if (spec.role == role)
            return spec.version;
    }
    return 0;
}

// The sizes the bootloaders' memory maps are laid out for.
static_assert(SizeOf(FirmwareRole::LegacyApp) == 0xB7B0);
static_assert(SizeOf(FirmwareRole::Iap2Loader) == 0x4810);
static_assert(SizeOf(FirmwareRole::HidApp) == 0x164D0);
static_assert(SizeOf(FirmwareRole::BulkAppKind6) == 0x30AE0);
static_assert(SizeOf(FirmwareRole::BulkAppKind8) == 0x593E0);
static_assert(SizeOf(FirmwareRole::BulkAppOther) == 0x8630);

// An erase request carries its page count in one byte: every image needs at most 255 pages of the
// smallest unit it is erased in (0x800 bytes on HID bootloaders, 0x2000 on bulk ones).
constexpr bool FitsOneByteOfPages(uint32_t size, uint32_t page) {
    // Rounds up, because a partly filled last page has to be erased too: 0x164D0 bytes in pages of
    // 0x800 need 45, not 44.
    return (size + page - 1) / page <= 255;
}
static_assert(FitsOneByteOfPages(SizeOf(FirmwareRole::LegacyApp), 0x800));
static_assert(FitsOneByteOfPages(SizeOf(FirmwareRole::Iap2Loader), 0x800));
static_assert(FitsOneByteOfPages(SizeOf(FirmwareRole::HidApp), 0x800));
static_assert(FitsOneByteOfPages(SizeOf(FirmwareRole::BulkAppKind6), 0x2000));
static_assert(FitsOneByteOfPages(SizeOf(FirmwareRole::BulkAppKind8), 0x2000));
static_assert(FitsOneByteOfPages(SizeOf(FirmwareRole::BulkAppOther), 0x2000));

// The role's size goes in twice, as the byte count and as the CRC length, so the two cannot drift
// apart.
FirmwareImage Image(const uint8_t* data, FirmwareRole role, uint32_t crc) {
    return FirmwareImage{data, SizeOf(role), crc, SizeOf(role), VersionOf(role)};
}

}  // namespace

const FirmwareImage& LegacyAppImage() {
    static const FirmwareImage image =
        Image(qz_firmware_LegacyAppImage, FirmwareRole::LegacyApp, kLegacyAppImageCrc);
    return image;
}

const FirmwareImage& Iap2LoaderImage() {
    static const FirmwareImage image =
        Image(qz_firmware_Iap2LoaderImage, FirmwareRole::Iap2Loader, kIap2LoaderImageCrc);
    return image;
}

const FirmwareImage& HidAppImage() {
    static const FirmwareImage image = Image(qz_firmware_HidAppImage, FirmwareRole::HidApp, kHidAppImageCrc);
    return image;
}

const FirmwareImage& BulkAppImageKind6() {
    static const FirmwareImage image =
        Image(qz_firmware_BulkAppImageKind6, FirmwareRole::BulkAppKind6, kBulkAppImageKind6Crc);
    return image;
}

const FirmwareImage& BulkAppImageKind8() {
    static const FirmwareImage image =
        Image(qz_firmware_BulkAppImageKind8, FirmwareRole::BulkAppKind8, kBulkAppImageKind8Crc);
    return image;
}

const FirmwareImage& BulkAppImageOther() {
    static const FirmwareImage image =
        Image(qz_firmware_BulkAppImageOther, FirmwareRole::BulkAppOther, kBulkAppImageOtherCrc);
    return image;
}

const std::array<uint8_t, 32>& VersionRecord() {
    // Copied once, on the first call. The loop is bounded by the copy's 32 bytes, so
    // kVersionRecord must hold at least that many.
    static const std::array<uint8_t, 32> record = [] {
        std::array<uint8_t, 32> bytes{};
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = kVersionRecord[i];
        return bytes;
    }();
    return record;
}

}  // namespace qz::maintenance
