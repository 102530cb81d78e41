/*
 * Keeps a zero-terminated text in a heap buffer that one object owns. Copies and joins go through
 * Assign, moves hand over the pointer, and Format installs its own work buffer. A moved-from
 * object holds a null pointer, so other objects are read through GetText, which never answers
 * null.
 */
#include "targets/simple_str.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

SimpleStr::SimpleStr() {
    Assign("", 0);
}

SimpleStr::SimpleStr(const char* text) {
    if (text == nullptr) {
        text = "";
    }
    Assign(text, int32_t(std::strlen(text)));
}

SimpleStr::SimpleStr(const SimpleStr& other) {
    Assign(other.GetText(), other.length_);
}

SimpleStr::SimpleStr(SimpleStr&& other) noexcept : text_(other.text_), length_(other.length_) {
    other.text_ = nullptr;  // a moved-from object reads as the empty text
    other.length_ = 0;
}

SimpleStr::~SimpleStr() {
    delete[] text_;
    text_ = nullptr;
    length_ = 0;
}

SimpleStr& SimpleStr::operator=(const SimpleStr& other) {
    if (this != &other) {
        Assign(other.GetText(), other.length_);
    }
    return *this;
}

SimpleStr& SimpleStr::operator=(SimpleStr&& other) noexcept {
    if (this != &other) {
        delete[] text_;
        text_ = other.text_;
        length_ = other.length_;
        other.text_ = nullptr;
        other.length_ = 0;
    }
    return *this;
}

SimpleStr SimpleStr::operator+(const SimpleStr& other) const {
    auto joined = std::make_unique<char[]>(size_t(length_) + size_t(other.length_) + 1);
    std::memcpy(joined.get(), GetText(), size_t(length_));
    std::memcpy(joined.get() + length_, other.GetText(), size_t(other.length_));
    SimpleStr result;
    result.Assign(joined.get(), length_ + other.length_);
    return result;
}

SimpleStr& SimpleStr::Format(const char* format, ...) {
    auto work = std::make_unique<char[]>(kFormatBufferBytes);  // zeroed
    if (format != nullptr) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(work.get(), kFormatBufferBytes, format, args);
        va_end(args);
    }
    // Freed only after formatting, so an argument may point at this object's own text.
    delete[] text_;
    text_ = work.release();
    // Measured on the buffer because vsnprintf answers the uncut length: 5000 characters of output
    // leave 4095.
    length_ = int32_t(std::strlen(text_));
    return *this;
}

void SimpleStr::Assign(const char* text, int32_t length) {
    char* copy = new char[size_t(length) + 1];
    std::memcpy(copy, text, size_t(length));
    copy[length] = '\0';
    // The old buffer goes last, so `text` may lie inside it, and a failed allocation leaves the
    // object unchanged.
    delete[] text_;
    text_ = copy;
    length_ = length;
}
