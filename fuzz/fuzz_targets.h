// Bodies of the fuzz targets, as plain functions.
//
// The libFuzzer entry points in fuzz/ call them, and the unit tests replay the
// committed corpus and every regression input through them, so a crash found
// once stays covered by an ordinary test.
//
// Besides running the code on hostile bytes, each body checks what must hold
// whatever the bytes are (records inside the file, removals that keep order,
// a repair that is complete and idempotent...). A broken check is reported
// through the failure handler: by default a message on standard error and
// abort(), which the fuzzer records as a crash.
#pragma once

#include <cstddef>
#include <cstdint>

using FuzzFailureHandler = void (*)(const char* what);

// Installs the handler called for a broken check (none: the default).
void setFuzzFailureHandler(FuzzFailureHandler handler);

// The record library and the tables opening arbitrary bytes as a database
// file: every record fetched by index and by unique ID, then a pattern of
// removals checked against a model of the record list.
int fuzzPdbOpen(const uint8_t* data, size_t size);

// The account, split and transaction decoders (and the texts' formatters) on
// arbitrary record bytes.
int fuzzRecordDecoders(const uint8_t* data, size_t size);

// A whole run of the tool on three databases cut out of one input: every
// output, each again with -U (whose output must be the plain one converted to
// UTF-8, the GnuCash book also with -C; the postings CSV the same bytes; the
// OFX statements well-formed in both encodings, with the same FITIDs), then
// -c into a temporary copy of the splits database, twice.
//
// Input layout: byte 0 chooses the delimiter (bits 0-1), -q E (bit 2) and
// the -C code (bits 3-4);
// bytes 1-2 and 3-4 are the big-endian sizes of the accounts and the splits
// database, which follow; the rest is the transactions database. Sizes are
// cut to what the input holds.
int fuzzWholeRun(const uint8_t* data, size_t size);
