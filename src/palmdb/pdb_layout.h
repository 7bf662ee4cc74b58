// On-disk layout of a Palm OS record database (.pdb): sizes and offsets only.
//
// All numbers in the file are big-endian. The file starts with a 78-byte
// header, then one 8-byte entry per record, then (usually) two pad bytes, the
// optional application info and sort info blocks, and the record data.
#pragma once

#include <cstddef>
#include <cstdint>

namespace palmdb {

constexpr size_t kHeaderSize = 78;
constexpr size_t kEntrySize = 8;
constexpr size_t kPadSize = 2;
constexpr size_t kNameSize = 32;
constexpr uint32_t kMaxRecords = 65535;
// The largest file read. A real database is a few megabytes (at most 65,535
// records of at most 64 KiB each on the device); anything larger is refused
// rather than read into memory.
constexpr uint64_t kMaxFileSize = uint64_t(1) << 30;

// Header field offsets.
constexpr size_t kOffName = 0;
constexpr size_t kOffAttributes = 32;
constexpr size_t kOffVersion = 34;
constexpr size_t kOffCreationDate = 36;
constexpr size_t kOffModificationDate = 40;
constexpr size_t kOffLastBackupDate = 44;
constexpr size_t kOffModificationNumber = 48;
constexpr size_t kOffAppInfoId = 52;
constexpr size_t kOffSortInfoId = 56;
constexpr size_t kOffType = 60;
constexpr size_t kOffCreator = 64;
constexpr size_t kOffUniqueIdSeed = 68;
constexpr size_t kOffNextRecordListId = 72;
constexpr size_t kOffNumRecords = 76;

// Record entry field offsets, from the start of the entry.
constexpr size_t kEntryOffData = 0;
constexpr size_t kEntryOffAttributes = 4;
constexpr size_t kEntryOffUniqueId = 5;

// Seconds between 1904-01-01 and 1970-01-01, the two epochs found in header
// dates.
constexpr uint32_t kPalmToUnixEpoch = 2082844800u;

}  // namespace palmdb
