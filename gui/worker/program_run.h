// The steps of worker command 2 over one target object, shared by the multi-part and the
// single-buffer paths. Each step that fails sets OperationFailed, writes its text and says false.
#pragma once

#include <cstdint>
#include <vector>

#include "gui/worker/base_thread.h"
#include "imagefile/image_part.h"
#include "targets/qz32mcu.h"

namespace qz::gui {

class ProgramRun {
public:
    explicit ProgramRun(base_thread& worker);

    void ProgramParts(const std::vector<imagefile::ImagePart>& parts);
    void ProgramSingleBuffer(const imagefile::LoadedImage& image);

private:
    void Fail();
    void FailLastPhase();  // fail, and no further phase follows
    void SetTexts(const char* operation, const char* detail);

    bool ErasePart(const imagefile::ImagePart& part);
    bool ResetAfterErase();
    bool WriteSramPart(const imagefile::ImagePart& part);
    bool ProgramFlashPart(const imagefile::ImagePart& part);  // programs, then verifies
    void WriteOptionParts(const std::vector<imagefile::ImagePart>& parts);

    // After every part without failure: the last line and the serial number.
    void ClosingStep();
    bool WriteSerialNumber();

    ProgressBlock& progress_;
    WorkerHost& host_;
    QZ32MCU& target_;
    ZorvekSettings* settings_;
    float eraseMark_ = 0.0f;
    std::vector<imagefile::ImagePart> programmedFlash_;
};

}  // namespace qz::gui
