// Series 32101 without internal flash: the TrustZone state (e-fuse word 1, bit 0) and the read
// protection (e-fuse word 2, bits 0 and 1) are e-fuses.
#include <cstring>

#include <string>

#include "targets/little_endian.h"
#include "targets/routine_images.h"
#include "targets/secure/secure_series.h"
#include "targets/target_globals.h"

using namespace qz::targets;

namespace {

constexpr uint32_t kProtectBits = 0x3;
constexpr uint32_t kLevelBits = 0x0F;
constexpr uint32_t kLevelLow = 0x02;
constexpr uint32_t kLevelHigh = 0x01;
constexpr uint32_t kEfuseData = 0x08;  // the first data word, after the control and address words

}  // namespace

QZ32MCU_32101_0Flash::QZ32MCU_32101_0Flash() {
    ProgramRoutine = FindRoutineImage(RoutineId::ProgramQspi32101);
    BlankCheckRoutine = FindRoutineImage(RoutineId::BlankCheckQspi32101);
    SetOneTPBuffer(260, 0xFFFFFFFF);
    // The data words follow the control and address words: at the control word itself, e-fuse
    // word 0 would read as the control word and writing it would start the controller.
    OneTPBase = OptionRegBase + kEfuseData;
    RCUBase = 0x40023800;
    UniformPages = 1;
    HighestReadProtectLevel = 2;
}

int32_t QZ32MCU_32101_0Flash::SelectAliasesByEfuse() {
    if (ReadEfuseItem(1, 1) == 0) {
        return 0;
    }
    SecureMode = (LoadLe32(OneTPBuffer.data() + 4 * 1) & 1) != 0 ? 1 : 0;
    RCUBase = SecureMode ? 0x50023800 : 0x40023800;
    OneTPBase = (SecureMode ? 0x50022800 : 0x40022800) + kEfuseData;
    QSPIBase = SecureMode ? 0x50025800 : 0x40025800;
    FlashBase = SecureMode ? 0x0C000000 : 0x08000000;
    ActiveQSPIBase = QSPIBase;
    if (FlashKB != 0) {
        FlashEnd = FlashBase + FlashKB * 1024 - 1;
    }
    return 1;
}

int32_t QZ32MCU_32101_0Flash::ReadOPTBytes() {
    SelectAliasesByEfuse();
    const int32_t read = ReadEfuseItem(0, 1) & ReadEfuseItem(1, 1) & ReadEfuseItem(2, 1);
    std::memcpy(OPTBytesImage.data(), OneTPBuffer.data(), 12);
    ReadProtectRequested = (LoadLe32(OneTPBuffer.data() + 4 * 2) & kProtectBits) != 0 ? 1 : 0;
    OPTBytesImageValid = read != 0;
    return read;
}

int32_t QZ32MCU_32101_0Flash::ConfigReadProtect(int32_t level) {
    // The fuses cannot be cleared again: the window program asks first; the programming library,
    // which sets no asker, protects without a question.
    if (level > 0 && QuestionAskerSet()) {
        const std::string indent(35, ' ');
        const std::string question = "The MCU will be protected, and CANNOT be recovered,\r\n" + indent +
                                     "Confirm to do this, please click \"Yes\";\r\n" + indent +
                                     "Otherwise please click \"No\".";
        if (!AskYesNo(SimpleStr(question.c_str()), SimpleStr(""))) {
            return 0;
        }
    }
    SelectAliasesByEfuse();
    // Never a value that was not read: the fuses cannot be put back.
    if (ReadEfuseItem(2, 1) == 0) {
        return 0;
    }
    uint32_t word = LoadLe32(OneTPBuffer.data() + 4 * 2);
    switch (level) {
        case 0:
            word &= ~kLevelBits;
            ReadProtectRequested = 0;
            break;
        case 1:
            word = (word & ~kLevelBits) | kLevelLow;
            ReadProtectRequested = 1;
            break;
        case 2:
            word = (word & ~kLevelBits) | kLevelHigh;
            ReadProtectRequested = 1;
            break;
        default:
            break;
    }
    if (WriteEfuseItem(2, word) == 0) {
        return 0;
    }
    ResetAndHaltCPU();
    ReadEfuseItem(2, 1);
    const uint32_t readBack = LoadLe32(OneTPBuffer.data() + 4 * 2);
    if ((readBack & kProtectBits) != 0) {
        ReadProtectRequested = 1;
    }
    return (readBack & kProtectBits) == word ? 1 : 0;
}

int32_t QZ32MCU_32101_0Flash::WriteOPTBytes() {
    // The image holds e-fuse words; the option registers of the flash controller are no place for
    // them. The e-fuses are written through WriteOneTPBytes.
    return 0;
}
