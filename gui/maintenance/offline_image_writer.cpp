/*
 * Carries out an offline-image job on the probe. WriteOfflineImage has the image planned first,
 * and the helpers before it follow that plan's positions. Nothing is sent until the fit check and,
 * for enciphered data, the key have passed; after that the order is begin, erase, write, because
 * the writes rely on erased memory. Layout A sends records, part-number fields and option words in
 * small separate writes, while layout B gathers them and enciphers the file data.
 */
#include "gui/maintenance/offline_image_writer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "gui/maintenance/aes_cipher.h"
#include "gui/maintenance/part_no_blob.h"
#include "probe/vendor/vendor_commands.h"

namespace qz::maintenance {

namespace {

constexpr const char* kUpdatingFailed = "Updating failed!";
constexpr const char* kWritingInFailed = "Writing in failed!";
constexpr uint32_t kCipherPiece = 0x2000;

// Records the failure in the probe's progress state before showing the message, and returns false
// so that a step can end with `return Fail(...)`.
bool Fail(QZOffLoader& probe, const OfflineWriterOutput& out, const std::string& message) {
    probe.ProgressState->OperationFailed = 1;
    probe.ProgressState->MorePhases = 0;
    if (out.ShowMessage) {
        out.ShowMessage(message);
    }
    return false;
}

void Output(const OfflineWriterOutput& out, const std::string& line) {
    if (out.ShowOutput) {
        out.ShowOutput(line);
    }
}

// A zero length sends nothing and succeeds, so an empty file or part number needs no special case.
// Each call starts a progress count of its own.
bool Write(QZOffLoader& probe, uint32_t address, const uint8_t* data, size_t length) {
    return probe.WriteProbeStorage(address, int32_t(length), data);
}

// The file's data enciphered in pieces of 0x2000 bytes, each chained from the configured vector;
// the last piece padded with 0xFF to whole blocks.
std::vector<uint8_t> EncipherFile(const std::vector<uint8_t>& data, uint32_t size, const AesKey& key,
                                  const OfflineDataBlock& iv) {
    // A size of 0x2005 is padded to 0x2010 with eleven 0xFF bytes and enciphered as pieces of
    // 0x2000 and 0x10; size 0 gives an empty result.
    const size_t padded = (size_t{size} + 15) & ~size_t{15};
    std::vector<uint8_t> plain(padded, 0xFF);
    std::memcpy(plain.data(), data.data(), std::min<size_t>(size, data.size()));
    std::vector<uint8_t> cipher(padded);
    for (size_t offset = 0; offset < padded; offset += kCipherPiece) {
        const size_t length = std::min<size_t>(kCipherPiece, padded - offset);
        // A fresh copy for every piece, so that whatever the cipher call leaves in the vector does
        // not reach the next one.
        OfflineDataBlock vector = iv;
        AesCbcCrypt(plain.data() + offset, cipher.data() + offset, length, &key, vector.data(),
                    kAesCbcEncipher);
    }
    return cipher;
}

bool WriteRecords(QZOffLoader& probe, const OfflineImagePlan& plan) {
    // Has to agree with PlanOfflineImage, which counts the records from straight after the header.
    // A gap before the aligned part-number block is not written.
    uint32_t position = plan.base + kOfflineHeaderBytes;
    for (const auto& record : plan.records) {
        if (plan.layout == OfflineLayout::WholeImageInFlash) {
            if (!Write(probe, position, record.data(), 4) ||
                !Write(probe, position + 4, record.data() + 4, 4)) {
                return false;
            }
        } else if (!Write(probe, position, record.data(), record.size())) {
            return false;
        }
        position += kOfflineRecordBytes;
    }
    return true;
}

bool WritePartNoBlock(QZOffLoader& probe, const OfflineImagePlan& plan) {
    if (plan.layout == OfflineLayout::WholeImageInFlash) {
        uint32_t position = plan.partNoPosition;
        for (const auto& field : plan.partNoFields) {
            if (!Write(probe, position, field.data(), field.size())) {
                return false;
            }
            position += uint32_t(field.size());
        }
        return true;
    }
    // The joined bytes equal those layout A puts down field by field. The fit check has held them
    // to 0x100, so they end before the option words.
    std::vector<uint8_t> block;
    for (const auto& field : plan.partNoFields) {
        block.insert(block.end(), field.begin(), field.end());
    }
    return Write(probe, plan.partNoPosition, block.data(), block.size());
}

bool WriteOptionWords(QZOffLoader& probe, const OfflineImagePlan& plan) {
    uint32_t position = plan.optionPosition;
    for (const auto& word : plan.optionWords) {
        uint8_t bytes[kOfflineOptionWordBytes];
        for (int i = 0; i < 4; ++i) {
            // Low byte first, with the follow mark still in bit 0: 0x12345679 is sent as 79 56 34
            // 12.
            bytes[i] = uint8_t(word.address >> (8 * i));
        }
        std::memcpy(bytes + 4, word.data.data(), 4);
        const bool written =
            plan.layout == OfflineLayout::WholeImageInFlash
                ? Write(probe, position, bytes, 4) && Write(probe, position + 4, bytes + 4, 4)
                : Write(probe, position, bytes, sizeof bytes);
        if (!written) {
            return false;
        }
        position += kOfflineOptionWordBytes;
    }
    return true;
}

bool WriteFiles(QZOffLoader& probe, const OfflineImageJob& job, const OfflineImagePlan& plan,
                const AesKey& key) {
    size_t index = 0;
    for (const auto& [number, file] : *job.files) {
        // Positions are matched to files by map order alone, so the file map must not change
        // between planning and this loop.
        const uint32_t position = plan.filePositions[index++];
        const size_t size = std::min<size_t>(file.Size, file.Data.size());
        if (plan.layout == OfflineLayout::WholeImageInFlash) {
            if (!Write(probe, position, file.Data.data(), size)) {
                return false;
            }
            continue;
        }
        const auto cipher = EncipherFile(file.Data, uint32_t(size), key, *job.keys.iv);
        if (!Write(probe, position, cipher.data(), cipher.size())) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool WriteOfflineImage(QZOffLoader& probe, const OfflineImageJob& job, const OfflineWriterOutput& out,
                       OfflineHeaderBytes& header) {
    const bool enciphered = job.layout == OfflineLayout::EncipheredDataInStorage;
    const std::string partNumber = probe.PartNumber.GetText();
    const auto identifiers = BuildPartNoBlob(job.options.SpecificPartNo, partNumber.c_str());
    const OfflineImagePlan plan =
        PlanOfflineImage(job.layout, job.options, *job.files, *job.optionData, identifiers, partNumber);

    // Everything that can refuse the image is decided before the probe is touched.
    if (const auto refusal =
            OfflineImageDoesNotFit(plan, job.probeFlashEnd, job.probeKind, *job.optionData)) {
        return Fail(probe, out, *refusal);
    }
    if (enciphered) {
        for (const std::string& note : OfflineDataNotes(job.keys))
            Output(out, note);
    }
    // Filled in for layout B only; WriteFiles does not read it in layout A.
    AesKey key;
    if (enciphered && !SetOfflineDataEncryptKey(job.keys, key)) {
        return Fail(probe, out, kUpdatingFailed);
    }

    probe.BeginProbeFileUpdate();
    Output(out, "Updating offline-programming file:");
    // The fit check has bounded these lengths, so the casts to 32 bits lose nothing.
    const bool erased = enciphered ? probe.EraseProbeSectors(0, uint32_t(plan.fileDataLength)) &&
                                         probe.EraseProbePages(plan.base, uint32_t(plan.descriptiveLength))
                                   : probe.EraseProbePages(plan.base, uint32_t(plan.imageLength));
    if (!erased) {
        return Fail(probe, out, kUpdatingFailed);
    }
    Output(out, "-----Erasing complete!");
    if (out.SetTexts) {
        out.SetTexts("Updating Offline-Programming File", "Updating....");
    }
    // With no files the erased range is the whole result: it counts as success, and the caller's
    // `header` stays as it was.
    if (job.files->empty()) {
        return true;
    }

    // Copied out before the first write, so the caller has it even when a later step fails.
    header = plan.header;
    if (!Write(probe, plan.base, header.data(), header.size()) || !WriteRecords(probe, plan)) {
        return Fail(probe, out, kUpdatingFailed);
    }
    if (!WritePartNoBlock(probe, plan)) {
        return Fail(probe, out, kWritingInFailed);
    }
    if (!WriteOptionWords(probe, plan) || !WriteFiles(probe, job, plan, key)) {
        return Fail(probe, out, kUpdatingFailed);
    }
    probe.ProgressState->MorePhases = 0;
    Output(out, "-----Updating complete!");

    // The image is already complete, so a refused limit is shown but does not turn the result into
    // false. The command stands before the ShowMessage test, so it is sent even when no message
    // can be shown.
    if (job.options.OfflineDownloadLimitFlag != 0 &&
        qz::probe::ProbeCmdSetDownloadLimit(uint32_t(job.options.OfflineDownloadLimitValue)) != 0 &&
        out.ShowMessage) {
        out.ShowMessage("Set download limit count failed!");
    }
    return true;
}

}  // namespace qz::maintenance
