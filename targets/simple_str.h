// SimpleStr: the text type of the target families, a heap copy of an 8-bit text with its length.
#pragma once

#include <cstdint>
#include <string_view>

class SimpleStr {
public:
    // Size of the work and result buffers of Format; the output is cut at one less.
    static constexpr int32_t kFormatBufferBytes = 4096;

    SimpleStr();
    SimpleStr(const char* text);  // NOLINT(google-explicit-constructor): texts pass as SimpleStr
    SimpleStr(const SimpleStr& other);
    SimpleStr(SimpleStr&& other) noexcept;
    ~SimpleStr();

    SimpleStr& operator=(const SimpleStr& other);
    SimpleStr& operator=(SimpleStr&& other) noexcept;

    SimpleStr operator+(const SimpleStr& other) const;

    // printf-style formatting; the result replaces the text.
    SimpleStr& Format(const char* format, ...) __attribute__((format(printf, 2, 3)));

    bool IsEmpty() const { return length_ == 0; }
    int32_t GetLength() const { return length_; }
    // The zero-terminated buffer, for passing to C functions; never null.
    const char* GetText() const { return text_ ? text_ : ""; }
    std::string_view View() const { return {GetText(), size_t(length_)}; }

private:
    void Assign(const char* text, int32_t length);

    char* text_ = nullptr;
    int32_t length_ = 0;
};
