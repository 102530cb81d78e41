/*
 * Raises the saved width of one pane docked left or right, and of its dock, inside an AUI layout
 * text. The text is split at "|" into parts and the named pane's part at ";" into fields; widths
 * that are too small are rewritten in place and the pieces joined again. Widths only grow. A text
 * of another version, a pane that is absent, floating or docked elsewhere, or a position that
 * can't be read gives the layout back as it came.
 */
#include "gui/frame/window/saved_layout.h"

#include <charconv>
#include <optional>
#include <string_view>
#include <vector>

namespace qz::gui {

namespace {

constexpr std::string_view kLayoutVersion = "layout2";
constexpr int kDockRight = 2;
constexpr int kDockLeft = 4;
constexpr unsigned kStateFloating = 1u << 0;

// Splits at `delimiter` where it is not escaped by a backslash (pane captions may hold the
// delimiters, written as "\|" and "\;"). The pieces keep their escapes, so joining them again
// with the delimiter gives the text back unchanged.
std::vector<std::string> SplitUnescaped(const std::string& text, char delimiter) {
    // Starting with one empty piece means the result is never empty, so the caller may read
    // front() even for an empty text.
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < text.size(); ++i) {
        // Both escapes are skipped whichever delimiter is asked for: the split at "|" must leave
        // "\;" whole for the later split at ";".
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '|' || text[i + 1] == ';')) {
            parts.back() += text.substr(i, 2);
            ++i;
        } else if (text[i] == delimiter) {
            parts.emplace_back();
        } else {
            parts.back() += text[i];
        }
    }
    return parts;
}

std::string Join(const std::vector<std::string>& parts, char delimiter) {
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i != 0)
            text += delimiter;
        text += parts[i];
    }
    return text;
}

// A whole decimal number (the layout's own digits, possibly negative); nothing for anything else.
std::optional<long long> Number(std::string_view text) {
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Parsing stops at the first character that is no digit, so "12px" is refused because the end
    // isn't reached; a number too large for long long sets the error.
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// The value is a view into the string that raw points to: read it before assigning through raw,
// and don't resize the fields while a Field is in use.
struct Field {
    std::string* raw;  // "key=value" inside the pane's fields
    std::string_view value;
};

std::optional<Field> FindField(std::vector<std::string>& fields, std::string_view key) {
    for (std::string& field : fields) {
        const size_t equals = field.find('=');
        if (equals != std::string::npos && std::string_view(field).substr(0, equals) == key)
            return Field{&field, std::string_view(field).substr(equals + 1)};
    }
    return std::nullopt;
}

std::optional<long long> NumberField(std::vector<std::string>& fields, std::string_view key) {
    const std::optional<Field> field = FindField(fields, key);
    return field ? Number(field->value) : std::nullopt;
}

}  // namespace

std::string WidenSavedSideDock(const std::string& layout, const std::string& paneName, int paneWidth,
                               int borderWidth) {
    std::vector<std::string> parts = SplitUnescaped(layout, '|');
    if (parts.front() != kLayoutVersion)
        return layout;
    for (size_t p = 1; p < parts.size(); ++p) {
        std::vector<std::string> fields = SplitUnescaped(parts[p], ';');
        const std::optional<Field> name = FindField(fields, "name");
        if (!name || name->value != paneName)
            continue;
        const std::optional<long long> state = NumberField(fields, "state");
        const std::optional<long long> dir = NumberField(fields, "dir");
        const std::optional<long long> layer = NumberField(fields, "layer");
        const std::optional<long long> row = NumberField(fields, "row");
        // Nothing has been changed up to this point, so the original text can be returned.
        if (!state || !dir || !layer || !row ||
            (static_cast<unsigned long long>(*state) & kStateFloating) != 0 ||
            (*dir != kDockRight && *dir != kDockLeft))
            return layout;
        if (const std::optional<Field> best = FindField(fields, "bestw")) {
            const std::optional<long long> width = Number(best->value);
            if (width && *width < paneWidth) {
                *best->raw = "bestw=" + std::to_string(paneWidth);
                parts[p] = Join(fields, ';');
            }
        }
        // The dock's entry: "dock_size(dir,layer,row)=width".
        const std::string dock = "dock_size(" + std::to_string(*dir) + "," + std::to_string(*layer) + "," +
                                 std::to_string(*row) + ")=";
        // The dock is wider than its pane by a border on each side: a pane of 300 with a border of
        // 4 needs 308.
        const long long dockWidth = static_cast<long long>(paneWidth) + 2LL * borderWidth;
        // The prefix ends in ")=", so row 1 doesn't match row 10.
        for (std::string& part : parts) {
            if (part.compare(0, dock.size(), dock) != 0)
                continue;
            const std::optional<long long> width = Number(std::string_view(part).substr(dock.size()));
            if (width && *width < dockWidth)
                part = dock + std::to_string(dockWidth);
        }
        return Join(parts, '|');
    }
    return layout;
}

}  // namespace qz::gui
