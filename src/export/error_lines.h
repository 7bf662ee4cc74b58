// Lines for an error stream, collected and handed to it in blocks of 64 KiB.
//
// A damaged database can give one line per split, tens of thousands of them.
// Written line by line they cost a system call each; made into one text they
// cost fresh memory (on 32,768 lines of a repair, 8 ms of a 12 ms run); in
// blocks they cost about 2 ms, most of it the writing itself.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace exports {

class ErrorLines {
public:
    explicit ErrorLines(FILE* stream) : stream(stream) {}
    ErrorLines(const ErrorLines&) = delete;
    ErrorLines& operator=(const ErrorLines&) = delete;
    ~ErrorLines() { flush(); }

    void add(std::string_view text) {
        pending.append(text);
        if (pending.size() >= kBlock) flush();
    }
    void addNumber(uint64_t value) {
        char digits[24];
        auto result = std::to_chars(digits, digits + sizeof digits, value);
        pending.append(digits, size_t(result.ptr - digits));
    }
    void flush() {
        if (pending.empty()) return;
        std::fwrite(pending.data(), 1, pending.size(), stream);
        std::fflush(stream);
        pending.clear();
    }

private:
    static constexpr size_t kBlock = 1 << 16;
    FILE* stream;
    std::string pending;
};

}  // namespace exports
