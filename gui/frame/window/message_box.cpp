#include "gui/frame/window/message_box.h"

#include <wx/dcscreen.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>
// After the platform dialog: the generic one builds on its base.
#include <wx/generic/msgdlgg.h>

namespace qz::gui {

namespace {

std::string WrapLine(const std::string& line, int maxWidth,
                     const std::function<int(const std::string&)>& width) {
    std::string out;
    std::string current;
    size_t at = 0;
    while (at <= line.size()) {
        const size_t blank = line.find(' ', at);
        const std::string word = line.substr(at, blank == std::string::npos ? std::string::npos : blank - at);
        const std::string joined = current.empty() ? word : current + " " + word;
        if (!current.empty() && width(joined) > maxWidth) {
            out += current + "\n";
            current = word;
        } else {
            current = joined;
        }
        if (blank == std::string::npos)
            break;
        at = blank + 1;
    }
    return out + current;
}

}  // namespace

std::string BoxText(const std::string& text, int maxWidth,
                    const std::function<int(const std::string&)>& width) {
    std::string lines;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            lines += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            lines += text[i];
        }
    }
    std::string out;
    size_t at = 0;
    while (true) {
        const size_t end = lines.find('\n', at);
        out += WrapLine(lines.substr(at, end == std::string::npos ? std::string::npos : end - at), maxWidth,
                        width);
        if (end == std::string::npos)
            break;
        out += '\n';
        at = end + 1;
    }
    return out;
}

namespace {

// Lays its controls out from the shown text; its message stays the text as written (what the
// modal-dialog hook and the tests read).
class ProgramMessageBox : public wxGenericMessageDialog {
public:
    ProgramMessageBox(wxWindow* parent, const std::string& text, long style)
        : wxGenericMessageDialog(parent, wxString::FromUTF8(text), kMessageBoxCaption, style) {
        // A question with no Cancel: Esc, the close button and Alt+F4 answer No. The toolkit
        // would take the affirmative button, and Yes here sets protection or erases a chip.
        if ((style & wxNO) != 0 && (style & wxCANCEL) == 0)
            SetEscapeId(wxID_NO);
    }

    int ShowModal() override {
        const wxString written = GetMessage();
        // Measured at the font the box's text takes (its window is made only below).
        wxScreenDC dc;
        dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
        const std::string shown =
            BoxText(written.utf8_string(), dc.GetCharWidth() * kBoxLineChars,
                    [&dc](const std::string& line) { return dc.GetTextExtent(wxString::FromUTF8(line)).x; });
        SetMessage(wxString::FromUTF8(shown));
        DoCreateMsgdialog();
        SetMessage(written);
        return wxDialog::ShowModal();
    }
};

}  // namespace

int ShowMessageBox(wxWindow* parent, const std::string& text, long style) {
    ProgramMessageBox dialog(parent, text, style);
    return dialog.ShowModal();
}

}  // namespace qz::gui
