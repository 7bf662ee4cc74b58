#include "export/out_file.h"

#include <bit>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "export/byte_scan.h"
#include "export/utf8_text.h"
#include "platform/platform.h"

namespace exports {

bool OutFile::open(const char* path) {
    discard();
    writeFailed = false;
    failureErrno = 0;
    fd = platform::beginOutput(path, &pending);
    direct = pending.direct;
    if (fd < 0) {
        failureErrno = errno ? errno : EIO;
        return false;
    }
    used = 0;
    return true;
}

bool OutFile::openUtf8Name(const std::string& directory, const std::string& utf8Name) {
    discard();
    writeFailed = false;
    failureErrno = 0;
    fd = platform::beginOutputUtf8Name(directory, utf8Name, &pending);
    direct = pending.direct;
    if (fd < 0) {
        failureErrno = errno ? errno : EIO;
        return false;
    }
    used = 0;
    return true;
}

void OutFile::discard() {
    if (fd < 0) return;
    platform::abandonOutput(&pending);
    fd = -1;
    used = 0;
}

void OutFile::noteFailure() {
    if (!writeFailed) failureErrno = errno ? errno : EIO;
    writeFailed = true;
}

void OutFile::writeOut(const char* data, size_t size) {
    // After a failure nothing more is written: the file is incomplete anyway.
    while (size > 0 && !writeFailed) {
        long n = platform::writeOutput(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            noteFailure();
            return;
        }
        data += n;
        size -= size_t(n);
    }
}

void OutFile::setUtf8Texts(bool on) {
    utf8Texts = on;
    if (on && !converted) converted = std::make_unique<LargeBlock>(kConvertPiece * utf8_text::kMaxGrowth);
}

namespace {

// Writes the UTF-8 form of size bytes at data to out, which has room for
// three bytes per byte, and returns its length.
size_t convertToUtf8(const char* data, size_t size, char* out) {
    const char* at = data;
    const char* const end = data + size;
    char* to = out;
#if defined(__SSE2__)
    // Sixteen bytes at a time: a block is stored as it is, and when it holds a
    // high byte the bytes after the first one are overwritten by what comes
    // next. Written so far is at most three times what was read, so the
    // sixteen bytes always fit.
    while (end - at >= 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), block);
        const unsigned highs = unsigned(_mm_movemask_epi8(block));
        if (highs == 0) {
            at += 16;
            to += 16;
            continue;
        }
        const unsigned ascii = unsigned(std::countr_zero(highs));
        at += ascii;
        to += ascii;
        const utf8_text::Utf8Form& form = utf8_text::kForms[static_cast<unsigned char>(*at++)];
        std::memcpy(to, form.bytes, 3);
        to += form.size;
    }
#endif
    while (at < end) {
        const utf8_text::Utf8Form& form = utf8_text::kForms[static_cast<unsigned char>(*at++)];
        std::memcpy(to, form.bytes, 3);
        to += form.size;
    }
    return size_t(to - out);
}

}  // namespace

// Almost every byte a writer hands over is ASCII: a block without any high
// byte is written as it is, and the others are converted sixteen bytes at a
// time. On the benchmark's 65,535 set the conversion adds 5-10% to the split
// listing and about 4% to the GnuCash book; a byte at a time it added a
// quarter and four fifths.
void OutFile::handOut(const char* data, size_t size) {
    if (!utf8Texts) {
        writeOut(data, size);
        return;
    }
    while (size > 0) {
        const size_t piece = size < kConvertPiece ? size : kConvertPiece;
        const size_t ascii = byte_scan::asciiPrefix(data, piece);
        if (ascii == piece) {
            writeOut(data, piece);
        } else {
            char* const begin = converted->get();
            std::memcpy(begin, data, ascii);
            writeOut(begin, ascii + convertToUtf8(data + ascii, piece - ascii, begin + ascii));
        }
        data += piece;
        size -= piece;
    }
}

void OutFile::flush() {
    if (fd >= 0 && used > 0) handOut(block.get(), used);
    used = 0;
}

void OutFile::spill() {
    flush();
    if (capacity < kLargestBlock) capacity *= 2;
}

bool OutFile::close() {
    if (fd < 0) return !writeFailed;
    flush();
    if (writeFailed) {
        // An incomplete file never takes the old one's place.
        platform::abandonOutput(&pending);
    } else if (platform::commitOutput(&pending) != 0) {
        noteFailure();
    }
    fd = -1;
    return !writeFailed;
}

// A text that does not fit behind the buffered bytes: the block is handed on
// first, then a text longer than a whole block goes straight to the file.
void OutFile::writeLong(std::string_view text) {
    spill();
    if (text.size() <= capacity) {
        std::memcpy(block.get(), text.data(), text.size());
        used = text.size();
        return;
    }
    if (fd >= 0) handOut(text.data(), text.size());
}

void OutFile::writeZeroPadded(uint64_t value, int width) {
    // The zeros and the digits are made in one piece and written at once.
    char text[64];
    char digits[kMaxDigits];
    const size_t length = size_t(decimalDigits(value, digits) - digits);
    size_t zeros = width > 0 && size_t(width) > length ? size_t(width) - length : 0;
    // Zeros beyond what fits beside the digits go first, a piece at a time.
    const size_t room = sizeof text - length;
    std::memset(text, '0', sizeof text);
    while (zeros > room) {
        const size_t piece = zeros - room < sizeof text ? zeros - room : sizeof text;
        write(text, piece);
        zeros -= piece;
    }
    std::memcpy(text + zeros, digits, length);
    write(text, zeros + length);
}

// Hundredths are whole numbers, so the two decimals of value / 100.0 are
// exactly the last two digits: no floating point is needed. The magnitudes
// moneyChars leaves to this one, with the sign already written at at.
char* OutFile::wideMoneyChars(uint64_t value, char* at) {
    at = decimalDigits(value / 100, at);
    const unsigned cents = unsigned(value % 100) * 2;
    at[0] = '.';
    at[1] = out_file_detail::kPairs[cents];
    at[2] = out_file_detail::kPairs[cents + 1];
    return at + 3;
}

void OutFile::writeHexByte(uint8_t value) {
    static const char kDigits[] = "0123456789ABCDEF";
    const char text[4] = {'0', 'x', kDigits[value >> 4], kDigits[value & 0x0F]};
    write(text, sizeof text);
}

namespace {

void reportFailure(const char* what, const std::string& path, int error, FILE* errors, const char* outcome = "") {
    const std::string text = what + path + ": " + std::strerror(error) + outcome + "\n";
    std::fputs(text.c_str(), errors);
    std::fflush(errors);
}

}  // namespace

bool finishOutput(OutFile& out, const std::string& path, FILE* errors) {
    if (out.close()) return true;
    reportFailure("Cannot write ", path, out.failure(), errors, out.writesDirectly() ? "" : "; the file is unchanged");
    return false;
}

void reportNotCreated(int error, const std::string& path, FILE* errors) {
    reportFailure("Cannot create ", path, error, errors);
}

}  // namespace exports
