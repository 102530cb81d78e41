// The expectation of the program's message box for wx/testing.h's wxTEST_DIALOG: checks the text
// (when given) and answers with `answer`.
//
//   wxTEST_DIALOG(frame.DispatchCommand(id), wxExpectModal<wxGenericMessageDialog>(wxID_OK, "Done!"));
#pragma once

#include <gtest/gtest.h>
#include <wx/msgdlg.h>
// After the platform dialog: the generic one builds on its base.
#include <wx/generic/msgdlgg.h>

#include <string>

// Failures of the hook become test failures instead of the toolkit's assertion dialogs.
class GtestModalHook;
#define wxTEST_DIALOG_HOOK_CLASS GtestModalHook
#include <wx/testing.h>

class GtestModalHook : public wxTestingModalHook {
public:
    GtestModalHook(const char* file, int line, const char* func) : wxTestingModalHook(file, line, func) {}

protected:
    void ReportFailure(const wxString& message) override { ADD_FAILURE() << std::string(message.utf8_str()); }
};

template <>
class wxExpectModal<wxGenericMessageDialog> : public wxExpectModalBase<wxGenericMessageDialog> {
public:
    explicit wxExpectModal(int answer, std::string text = {}) : answer_(answer), text_(std::move(text)) {}

protected:
    int OnInvoked(wxGenericMessageDialog* dialog) const override {
        if (!text_.empty()) {
            EXPECT_EQ(std::string(dialog->GetMessage().utf8_str()), text_);
        }
        return answer_;
    }

private:
    int answer_;
    std::string text_;
};
