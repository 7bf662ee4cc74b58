// The byte-level helpers every writer goes through: the quoting decision
// (checked eight bytes at a time), RFC 4180 quoting, the number formats and
// the buffered file across its block boundaries.
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "export/byte_scan.h"
#include "export/date_text.h"
#include "export/delimited.h"
#include "export/journal_names.h"
#include "export/out_file.h"
#include "export/qif_text.h"
#include "test_support.h"

namespace {

using testing_support::TempDir;

// Answers byte by byte, with no word tricks, so the tests can hold exports::needsQuoting against
// it as the reference.
bool naiveNeedsQuoting(const std::string& text, char d) {
    // A double quote as delimiter turns quoting off altogether. This has to come before the loop,
    // which would otherwise return true for a text holding a quote.
    if (d == '"') return false;
    for (char c : text) {
        if (c == d || c == '"' || c == '\r' || c == '\n') return true;
    }
    return false;
}

// Every length up to five words, one byte of every kind at every place, on
// a background of plain, high and NUL bytes, for delimiters of every kind.
TEST(Quoting, DecisionMatchesTheRuleAtEveryLengthAndPosition) {
    // '\xE9' has its top bit set, so it is negative where char is signed; 'a' makes an ordinary
    // letter special, and '"' is the case that never quotes.
    const char delimiters[] = {',', '\t', '\0', ';', 'a', '\xE9', '"'};
    const char backgrounds[] = {'x', '\xFF', '\0', '\x80'};
    // '\x7F' and '\x01' are near misses that call for no quoting: one bit away from the '\xFF'
    // background and from NUL.
    const char probes[] = {',', '\t', '\0', '"', '\r', '\n', 'a', '\xE9', ';', '\x7F', '\x01'};
    for (char d : delimiters) {
        for (char background : backgrounds) {
            // Lengths that are not multiples of eight leave a tail shorter than a word, and length
            // 0 checks the empty text alone.
            for (size_t length = 0; length <= 40; ++length) {
                const std::string plain(length, background);
                // The background can itself be the delimiter: with NUL for both, every length
                // above 0 needs quoting before a probe is placed.
                ASSERT_EQ(exports::needsQuoting(plain, d), naiveNeedsQuoting(plain, d)) << length;
                for (size_t at = 0; at < length; ++at) {
                    for (char probe : probes) {
                        std::string text = plain;
                        text[at] = probe;
                        // With 7 delimiters, 4 backgrounds and 11 probes, the test makes 28 * (41
                        // + 820 * 11) = 253708 comparisons. The first mismatch ends it.
                        ASSERT_EQ(exports::needsQuoting(text, d), naiveNeedsQuoting(text, d))
                            << "delimiter " << int(d) << " background " << int(background) << " length " << length
                            << " at " << at << " probe " << int(probe);
                    }
                }
            }
        }
    }
}

// Takes a plain function pointer, so a lambda passed here cannot capture anything; values it
// writes must be spelled out inside it.
std::string written(void (*fill)(exports::OutFile&)) {
    TempDir dir;
    const std::string path = dir.file("out");
    exports::OutFile out;
    EXPECT_TRUE(out.open(path.c_str()));
    fill(out);
    // The file must be closed before it is read back, or bytes still in the buffer would be
    // missing. EXPECT is used because ASSERT needs a function returning void.
    EXPECT_TRUE(out.close());
    return testing_support::readFile(path);
}

// The end of a run the journals and JSON copy at once: every length to 40,
// a run-ending byte of each kind at every place, looked for from every start.
TEST(ByteScan, NextRunEndFindsTheFirstRunEndingByteFromEveryStart) {
    const char enders[] = {'\0', '\n', '\x1F', '\x80', '\xFF', '"', '\\', ';'};
    for (size_t length = 0; length <= 40; ++length) {
        for (const char ender : enders) {
            for (size_t place = 0; place <= length; ++place) {
                std::string text(length, 'a');
                if (place < length) text[place] = ender;
                for (size_t from = 0; from <= length; ++from) {
                    const size_t want = place < length && place >= from ? place : length;
                    EXPECT_EQ(exports::byte_scan::nextRunEnd(text.data(), text.size(), from, '"', '\\', ';'), want)
                        << "length " << length << ", byte " << int(static_cast<unsigned char>(ender)) << " at "
                        << place << ", from " << from;
                }
            }
        }
    }
}

// The QIF book's one look at a record's texts and the zero bytes between
// them: every length to 40 (the blocks of sixteen, the overlapping last one
// and the bytes of a short text), every byte value at every place, on a
// background of plain, high and zero bytes.
TEST(ByteScan, ControlBesideZerosMatchesTheRuleAtEveryLengthAndPosition) {
    const char backgrounds[] = {'x', '\xE9', '\0'};
    for (const char background : backgrounds) {
        for (size_t length = 0; length <= 40; ++length) {
            const std::string plain(length, background);
            ASSERT_FALSE(exports::qif_text::containsControlBesideZeros(plain)) << length;
            for (size_t place = 0; place < length; ++place) {
                for (unsigned byte = 0; byte < 256; ++byte) {
                    std::string text = plain;
                    text[place] = char(byte);
                    const bool want = byte != 0 && exports::journal_names::isControl(static_cast<unsigned char>(byte));
                    ASSERT_EQ(exports::qif_text::containsControlBesideZeros(text), want)
                        << "background " << int(background) << " length " << length << " byte " << byte << " at "
                        << place;
                }
            }
        }
    }
}

TEST(Quoting, TextsAreQuotedTheRfc4180Way) {
    struct Case {
        // A std::string rather than a C string, so that the NUL case keeps its full 8 bytes, and
        // its expected text all 10.
        std::string text;
        char delimiter;
        std::string expected;
    } cases[] = {
        {"plain", ',', "plain"},
        {"", ',', ""},
        {"a,b", ',', "\"a,b\""},
        {"say \"hi\"", ',', "\"say \"\"hi\"\"\""},
        {"\"", '\t', "\"\"\"\""},
        {"two\nlines", ',', "\"two\nlines\""},
        {"cr\rhere", ';', "\"cr\rhere\""},
        {"a,b", '\t', "a,b"},
        {"tab\there", '\t', "\"tab\there\""},
        {"a \"quote\", a comma", '"', "a \"quote\", a comma"},
        {std::string("nul\0byte", 8), '\0', std::string("\"nul\0byte\"", 10)},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir.file("out");
        exports::OutFile out;
        ASSERT_TRUE(out.open(path.c_str()));
        // The whole file is compared with the expected text, so a delimiter or line end added
        // after the field would fail too.
        exports::writeDelimitedText(out, c.text, c.delimiter);
        ASSERT_TRUE(out.close());
        EXPECT_EQ(testing_support::readFile(path), c.expected) << c.text;
    }
}

// The formats of printf, byte for byte, at their edges.
TEST(OutFileNumbers, MatchThePrintfFormats) {
    const int64_t signedValues[] = {0, 1, -1, 9, 10, -10, 99, 100, 12345, -12345, INT32_MAX, INT32_MIN,
                                    INT64_MAX, INT64_MIN};
    const uint64_t unsignedValues[] = {0, 1, 9, 10, 99, 100, 65535, 16777215, UINT32_MAX, UINT64_MAX};
    // A width is a minimum and never cuts digits: 100 at width 2 stays "100", while the 20 digits
    // of UINT64_MAX get four zeros at width 24.
    const int widths[] = {0, 1, 2, 24, 32, 70, 200};
    std::string expected;
    // The longest piece is 200 digits, the bar and the terminator, 202 bytes in all.
    char text[512];
    for (int64_t v : signedValues) {
        // The bar keeps neighbouring numbers apart; without it 1 then 10 would read the same as 11
        // then 0.
        std::snprintf(text, sizeof text, "%" PRId64 "|", v);
        expected += text;
    }
    for (uint64_t v : unsignedValues) {
        std::snprintf(text, sizeof text, "%" PRIu64 "|", v);
        expected += text;
        for (int width : widths) {
            std::snprintf(text, sizeof text, "%0*" PRIu64 "|", width, v);
            expected += text;
        }
    }
    // "%.2f" of hundredths / 100.0, for amounts whose double is exact enough.
    const int64_t money[] = {0, 1, -1, 5, -5, 10, 99, -99, 100, -100, 7200, -1250, 123456789, -123456789,
                             INT32_MAX, INT32_MIN, int64_t(INT32_MAX) * 2};
    for (int64_t v : money) {
        // The sign must survive a whole part of zero: -5 gives "-0.05", and 7200 gives "72.00".
        std::snprintf(text, sizeof text, "%.2f|", double(v) / 100.0);
        expected += text;
    }
    for (unsigned v : {0u, 1u, 0x0Au, 0x40u, 0xFFu}) {
        // Two uppercase digits at least, so 0x0A gives "0x0A" and 0 gives "0x00"; the prefix is
        // part of what writeHexByte must produce.
        std::snprintf(text, sizeof text, "0x%2.2X|", v);
        expected += text;
    }
    const std::string got = written([](exports::OutFile& out) {
        // The value lists are repeated because the lambda cannot capture the arrays above. They
        // must match those arrays in values and order, and the casts give each braced list the
        // single element type it needs.
        for (int64_t v : {int64_t(0), int64_t(1), int64_t(-1), int64_t(9), int64_t(10), int64_t(-10), int64_t(99),
                          int64_t(100), int64_t(12345), int64_t(-12345), int64_t(INT32_MAX), int64_t(INT32_MIN),
                          INT64_MAX, INT64_MIN}) {
            out.writeSigned(v);
            out.put('|');
        }
        for (uint64_t v : {uint64_t(0), uint64_t(1), uint64_t(9), uint64_t(10), uint64_t(99), uint64_t(100),
                           uint64_t(65535), uint64_t(16777215), uint64_t(UINT32_MAX), UINT64_MAX}) {
            out.writeUnsigned(v);
            out.put('|');
            // Same order as above: the plain number first, then its seven padded forms.
            for (int width : {0, 1, 2, 24, 32, 70, 200}) {
                out.writeZeroPadded(v, width);
                out.put('|');
            }
        }
        for (int64_t v : {int64_t(0), int64_t(1), int64_t(-1), int64_t(5), int64_t(-5), int64_t(10), int64_t(99),
                          int64_t(-99), int64_t(100), int64_t(-100), int64_t(7200), int64_t(-1250),
                          int64_t(123456789), int64_t(-123456789), int64_t(INT32_MAX), int64_t(INT32_MIN),
                          int64_t(INT32_MAX) * 2}) {
            out.writeMoney(v);
            out.put('|');
        }
        for (unsigned v : {0u, 1u, 0x0Au, 0x40u, 0xFFu}) {
            out.writeHexByte(uint8_t(v));
            out.put('|');
        }
    });
    EXPECT_EQ(got, expected);
}

// Amounts are written all eight digits at once below a million units and
// two digits at a time above: every digit count on both sides of that edge
// and of each power of ten, both signs, against the units and cents made
// by the standard library.
const std::vector<int64_t>& moneyEdges() {
    static const std::vector<int64_t> values = [] {
        std::vector<int64_t> edges = {INT64_MAX, INT64_MIN, INT64_MIN + 1};
        uint64_t power = 1;
        for (int digits = 0; digits <= 18; ++digits, power *= 10) {
            for (int64_t v : {int64_t(power) - 1, int64_t(power), int64_t(power) + 1, int64_t(power) * 7 + 3}) {
                edges.push_back(v);
                edges.push_back(-v);
            }
        }
        return edges;
    }();
    return values;
}

TEST(OutFileNumbers, MoneyAtEveryDigitCount) {
    std::string expected;
    for (int64_t v : moneyEdges()) {
        const uint64_t magnitude = v < 0 ? 0 - uint64_t(v) : uint64_t(v);
        const std::string cents = std::to_string(magnitude % 100);
        if (v < 0) expected += '-';
        expected.append(std::to_string(magnitude / 100)).append(".");
        if (cents.size() < 2) expected += '0';
        expected.append(cents).append("|");
    }
    const std::string got = written([](exports::OutFile& out) {
        for (int64_t v : moneyEdges()) {
            out.writeMoney(v);
            out.put('|');
        }
    });
    EXPECT_EQ(got, expected);
}

// The kept quoting decision holds only for the same view: a shorter or a
// longer view from the same place is decided again.
TEST(Quoting, MemoDecidesAgainForAnotherView) {
    const std::string text = "Smith, J\"r\" and sons";
    const std::string_view all(text);
    struct Case {
        std::string_view view;
        bool quoted;
    };
    const Case cases[] = {{all, true},           {all.substr(0, 5), false}, {all.substr(0, 5), false},
                          {all.substr(0, 6), true}, {all.substr(0, 0), false}, {all, true},
                          {all.substr(7, 1), false}, {all.substr(7, 3), true}, {std::string_view(), false}};
    exports::QuotingMemo memo;
    for (const Case& c : cases) {
        EXPECT_EQ(memo.needsQuoting(c.view, ','), c.quoted) << c.view;
        EXPECT_EQ(exports::needsQuoting(c.view, ','), c.quoted) << c.view;
    }
}

// The dates the writers make from their tables are the records' date texts,
// for every value a date field can hold.
TEST(DateText, EveryDateIsTheRecordsText) {
    for (uint32_t date = 0; date <= UINT16_MAX; ++date) {
        char expected[records::kPalmDateTextMax];
        char got[records::kPalmDateTextMax];
        const size_t expectedSize = records::palmDateChars(uint16_t(date), expected);
        const size_t gotSize = exports::palmDateText(uint16_t(date), got);
        ASSERT_EQ(std::string(got, gotSize), std::string(expected, expectedSize)) << date;
    }
}

// Pieces of every size around the 64 KiB block, and texts longer than a
// block, arrive whole and in order.
TEST(OutFileBlocks, EveryByteArrivesInOrderAcrossBlockBoundaries) {
    TempDir dir;
    const std::string path = dir.file("out");
    std::string expected;
    exports::OutFile out;
    ASSERT_TRUE(out.open(path.c_str()));
    // One round writes 597391 bytes with its separators and sizes, 7567 more than nine 64 KiB
    // blocks, so the three rounds meet the block boundaries at different offsets.
    const size_t sizes[] = {1, 7, 8, 9, 4095, 65535, 65536, 65537, 200000, 3, 65536 * 3 + 5};
    // Runs on from piece to piece and wraps from 255 to 0, so a lost, repeated or swapped byte
    // breaks the sequence.
    unsigned char next = 0;
    for (int round = 0; round < 3; ++round) {
        for (size_t size : sizes) {
            std::string piece(size, '\0');
            for (char& c : piece) c = char(next++);
            out.write(piece);
            expected += piece;
            // Small writes between the large ones check that put, writeUnsigned and write share
            // one buffer position.
            out.put('#');
            expected += '#';
            out.writeUnsigned(size);
            expected += std::to_string(size);
        }
    }
    // The 1792173 bytes end 22701 bytes into a block, so this also covers writing out a partly
    // filled one.
    ASSERT_TRUE(out.close());
    EXPECT_EQ(testing_support::readFile(path), expected);
}

}  // namespace
