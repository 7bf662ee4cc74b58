// Writing Palm dates into output files.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "export/out_file.h"
#include "records/transaction.h"

namespace exports {

namespace date_text_detail {

// "YYYY" of each of the 128 years a date can name (from 1904).
inline constexpr std::array<std::array<char, 4>, 128> kYears = [] {
    std::array<std::array<char, 4>, 128> years{};
    for (unsigned y = 0; y < 128; ++y) {
        const unsigned year = 1904 + y;
        years[y] = {char('0' + year / 1000), char('0' + year / 100 % 10), char('0' + year / 10 % 10),
                    char('0' + year % 10)};
    }
    return years;
}();

// "-MM-DD" of each month (4 bits) and day (5 bits) of a date, in the low
// nine bits' order, padded to eight bytes for one store.
inline constexpr std::array<std::array<char, 8>, 512> kMonthDays = [] {
    std::array<std::array<char, 8>, 512> monthDays{};
    for (unsigned field = 0; field < 512; ++field) {
        const unsigned month = field >> 5, day = field & 0x1F;
        monthDays[field] = {'-', char('0' + month / 10), char('0' + month % 10), '-',
                            char('0' + day / 10), char('0' + day % 10), 0, 0};
    }
    return monthDays;
}();

}  // namespace date_text_detail

// What records::palmDateChars puts at text (which has room for
// records::kPalmDateTextMax bytes; up to twelve are stored), and its
// length: the year and the month and day from two tables, inline. A listing
// writes a date on every line: palmDateChars was 2.3M instructions of the
// account report's 61M on the 65,535 set, the tables 1.0M.
inline size_t palmDateText(uint16_t date, char* text) {
    if (date == 0) return records::palmDateChars(date, text);
    std::memcpy(text, date_text_detail::kYears[date >> 9].data(), 4);
    std::memcpy(text + 4, date_text_detail::kMonthDays[date & 0x1FF].data(), 8);
    return 10;
}

// Writes the YYYY-MM-DD (or "No Date Supplied") text of a Palm date.
inline void writePalmDate(OutFile& out, uint16_t date) {
    char* const text = out.reserve(records::kPalmDateTextMax);
    out.commit(text + palmDateText(date, text));
}

}  // namespace exports
