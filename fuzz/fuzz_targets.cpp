/*
 * Feeds arbitrary bytes to the database library, the record decoders and the whole tool, and
 * compares what comes back with rules worked out here independently. fuzzPdbOpen models the record
 * list, removes records, writes the database and repeats the checks through the tables;
 * fuzzRecordDecoders decodes one record as three kinds; fuzzWholeRun cuts its input into three
 * databases and runs the exports and the repair on them. The targets share one scratch directory
 * with fixed file names, so two inputs must not run at the same time in a process. A broken rule
 * goes through check, whose handler may return, which is why several checks are followed by an
 * early return.
 */
#include "fuzz_targets.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/database_set.h"
#include "app/settings.h"
#include "diag/table_dump.h"
#include "export/delimited.h"
#include "export/out_file.h"
#include "export/utf8_text.h"
#include "records/account.h"
#include "records/endian.h"
#include "records/split.h"
#include "records/tables.h"
#include "records/transaction.h"
#include "palmdb/pdb_layout.h"
#include "palmdb/database.h"

namespace {

namespace fs = std::filesystem;

// Null means that a failed check prints its message and aborts; a handler replaces both.
FuzzFailureHandler failureHandler = nullptr;

// Returns when the rule holds, but also once a handler has been told that it does not, so code
// after a call cannot take the rule as proven.
void check(bool holds, const char* what) {
    if (holds) return;
    if (failureHandler) {
        failureHandler(what);
        return;
    }
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

// A private scratch directory for the process, removed at exit. It lies in
// $TALLYVALE_FUZZ_SCRATCH when that is set, else in /dev/shm when that is
// usable (the many small files then cost no disk I/O), else in $TMPDIR. A
// process killed mid-run leaves its directory behind; run-fuzzers.sh gives
// every run a base of its own and removes it.
class Scratch {
public:
    static Scratch& get() {
        // Built on the first call, so the environment variables that choose the base are read once
        // and later changes to them have no effect.
        static Scratch scratch;
        return scratch;
    }
    ~Scratch() {
        // The error_code overload keeps a filesystem error from being thrown out of the
        // destructor, which would end the process.
        std::error_code ignored;
        if (!dir.empty()) fs::remove_all(dir, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    std::string file(const char* name) const { return dir + "/" + name; }

private:
    Scratch() {
        const char* base = std::getenv("TALLYVALE_FUZZ_SCRATCH");
        if (!base || !*base) base = "/dev/shm";
        // The fallback also applies when TALLYVALE_FUZZ_SCRATCH names a directory that cannot be
        // written or entered: $TMPDIR or /tmp is used then, without trying /dev/shm.
        if (::access(base, W_OK | X_OK) != 0) {
            base = std::getenv("TMPDIR");
            if (!base || !*base) base = "/tmp";
        }
        std::string pattern = std::string(base) + "/tallyvale-fuzz-XXXXXX";
        // mkdtemp puts the name it chose in place of the X's, so it needs a writable copy that
        // ends in a NUL.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        const char* made = ::mkdtemp(name.data());
        check(made != nullptr, "cannot create the scratch directory");
        // When a handler returned from the check above, dir stays empty and the destructor removes
        // nothing.
        if (made) dir = made;
    }

    std::string dir;
};

// Opened once and shared by the runs for the life of the process, so no caller may close it.
FILE* devNull() {
    static FILE* sink = std::fopen("/dev/null", "w");
    return sink;
}

bool writeBytes(const std::string& path, const uint8_t* data, size_t size) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    // An empty input skips fwrite, so data may be null then, and the file is still created with no
    // bytes in it.
    bool ok = size == 0 || std::fwrite(data, 1, size, file) == size;
    // Bytes still in the stream's buffer are written by fclose, so a full disk may show up only
    // here.
    if (std::fclose(file) != 0) ok = false;
    return ok;
}

bool readBytes(const std::string& path, std::vector<uint8_t>* out) {
    out->clear();
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) out->insert(out->end(), chunk, chunk + got);
    // fread returns 0 at the end of the file and on an error alike; ferror tells them apart. After
    // an error out keeps the bytes read before it.
    bool ok = std::ferror(file) == 0;
    std::fclose(file);
    return ok;
}

// The most significant byte comes first: the bytes 12 34 (hex) give 0x1234.
uint16_t be16At(const uint8_t* p) { return uint16_t((unsigned(p[0]) << 8) | unsigned(p[1])); }

// What the record list of a file says about one record, and what a fetch
// handed out for it.
struct ModelRecord {
    size_t offset = 0;  // of the record's bytes in the file
    uint32_t length = 0;
    uint32_t uniqueId = 0;
    uint8_t attributes = 0;
    // False when the fetch handed out nothing; offset and length then stay 0 and say nothing about
    // the file.
    bool readable = false;
};

// Whether a fetch from the database whose file image starts at image handed
// out the model's record.
bool sameRecord(const palmdb::RecordDescriptor* record, const ModelRecord& model, const uint8_t* image) {
    // A record that was unreadable when the model was made has to stay unreadable. For the others
    // the data pointer itself is compared, not the bytes: the record must still lie at its old
    // offset within image, and image must belong to the database that handed it out.
    if (!model.readable) return record == nullptr;
    return record && record->data == image + model.offset && record->length == model.length &&
           record->uniqueId == model.uniqueId && record->attributes == model.attributes;
}

// The removal pattern of the fuzzed file: chosen by the record's own bits, so
// the fuzzer reaches "none", "all" and everything between.
bool chosenForRemoval(const ModelRecord& record) { return ((record.uniqueId ^ record.attributes) & 1) != 0; }

// Fetches every record and checks it against the file's record list.
std::vector<ModelRecord> fetchAll(palmdb::Database* db, const uint8_t* data) {
    // The unique ID and attributes are read from data, the input itself, so they test the
    // library's view of the entry. Offset and length are taken over from the library once their
    // bounds have been checked.
    std::vector<ModelRecord> model;
    const uint32_t count = db->recordCount();
    const uint8_t* begin = db->fileBytes().data();
    const uint8_t* end = begin + db->fileBytes().size();
    const uint8_t* listEnd = begin + palmdb::kHeaderSize + size_t(count) * palmdb::kEntrySize;
    // Records must follow each other in list order without overlap. The first may start no earlier
    // than the end of the record list, and each later one no earlier than the end of the last
    // readable one; unreadable records leave this limit where it was.
    const uint8_t* previousEnd = listEnd;
    uint32_t sum = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = data + palmdb::kHeaderSize + size_t(i) * palmdb::kEntrySize;
        ModelRecord record;
        record.attributes = entry[palmdb::kEntryOffAttributes];
        // The attribute byte and the three bytes of the unique ID share one 32-bit word. The mask
        // drops the attributes: A0 00 12 34 (hex) gives the ID 0x001234.
        record.uniqueId = records::swap32(entry + palmdb::kEntryOffAttributes) & 0x00FFFFFFu;
        const palmdb::RecordDescriptor* fetched = db->record(uint16_t(i));
        if (fetched) {
            // The length is compared with the bytes left after data. Adding it to the pointer
            // first could pass the end of the image before the comparison is made.
            const bool inside = fetched->data >= previousEnd && fetched->data <= end &&
                                fetched->length <= size_t(end - fetched->data);
            check(inside, "a record lies outside its part of the file");
            // The loop below would read outside the image, so the model ends here and is shorter
            // than the record count.
            if (!inside) break;
            check(fetched->uniqueId == record.uniqueId, "a record's unique ID differs from its entry");
            check(fetched->attributes == record.attributes, "a record's attributes differ from its entry");
            record.offset = size_t(fetched->data - begin);
            record.length = fetched->length;
            record.readable = true;
            previousEnd = fetched->data + fetched->length;
            // Touches each byte handed out, so that a memory checker can notice a range the image
            // does not back.
            for (uint32_t b = 0; b < fetched->length; ++b) sum += fetched->data[b];
        }
        model.push_back(record);
    }
    // Keeps the reads above from being optimised away.
    if (sum == 0xFFFFFFFFu) std::fputc(' ', devNull());
    if (count < 65535) check(db->record(uint16_t(count)) == nullptr, "a fetch past the last record");
    return model;
}

// Removes the chosen records through the library, the way the cleaning does
// (remove at i, the next record now at i), and checks the result.
std::vector<ModelRecord> removeChosen(palmdb::Database* db, const std::vector<ModelRecord>& model) {
    std::vector<ModelRecord> kept;
    uint32_t live = uint32_t(model.size());
    // The position in the shrinking database, while the loop walks the full model. A kept record
    // moves it on; a removal does not, as the next record takes the freed place. With records A, B
    // and C and B chosen, A is looked up at 0, B at 1 and C at 1 again.
    uint32_t index = 0;
    for (const ModelRecord& record : model) {
        // An unreadable record is kept whatever its bits say, and the pass below expects a fetch
        // of it to give null still.
        if (!record.readable || !chosenForRemoval(record)) {
            kept.push_back(record);
            ++index;
            continue;
        }
        const palmdb::RecordDescriptor* fetched = db->record(uint16_t(index));
        // The model's offsets date from before the first removal. The check therefore also demands
        // that a removal changes the record list only and leaves the other records' bytes where
        // they are in the image.
        check(sameRecord(fetched, record, db->fileBytes().data()), "a record changed after removals in front of it");
        if (!fetched) return kept;
        const bool removed = db->removeRecord(uint16_t(index));
        check(removed, "a readable record could not be removed");
        if (!removed) return kept;
        --live;
        check(db->recordCount() == live, "a removal did not lower the record count by one");
    }
    check(db->recordCount() == kept.size(), "the record count after removals is wrong");
    // The loop above looked at each record only before the removals behind it. This second pass
    // notices a removal that upset a record in front of it.
    for (uint32_t i = 0; i < kept.size(); ++i) {
        check(sameRecord(db->record(uint16_t(i)), kept[i], db->fileBytes().data()),
              "a kept record moved or changed");
    }
    if (kept.size() < 65535) {
        check(db->record(uint16_t(kept.size())) == nullptr, "a fetch past the last record after removals");
    }
    return kept;
}

// The application or sort info block at id, as the library measured it; an
// empty one counts as none.
bool infoBytes(const palmdb::Database* db, uint32_t id, uint32_t size, std::vector<uint8_t>* out) {
    // Returns false and leaves out as it was when the ID or size is 0 or the range is refused by
    // slice. Callers that reuse a vector must therefore look at the result as well.
    palmdb::ByteView block;
    if (id == 0 || size == 0 || !db->fileBytes().slice(id, size, &block)) return false;
    out->assign(block.data(), block.data() + block.size());
    return true;
}

// Writes the database as it stands after the removals and reads it back: the
// header, both info blocks and every kept record (bytes, attributes, unique
// ID, order) must come back; a record that could not be fetched comes back
// empty.
void checkSerialized(const palmdb::Database* db, const std::vector<ModelRecord>& kept, const uint8_t* data) {
    // data is the fuzz input, and the offsets in kept point into it. The written copy is thus
    // compared with the original bytes and not with what db holds now.
    std::vector<uint8_t> bytes;
    check(db->serialize(&bytes), "a database that opened cannot be written");
    const std::string path = Scratch::get().file("saved.pdb");
    check(writeBytes(path, bytes.data(), bytes.size()), "cannot write the scratch copy");
    std::unique_ptr<palmdb::Database> saved = palmdb::Database::open(path.c_str(), palmdb::OpenMode::ReadWrite);
    check(saved != nullptr, "a written database does not open");
    if (!saved) return;
    // The header is compared in two ranges: from its start to kOffAppInfoId, and from kOffType to
    // kOffNumRecords. The info block positions between them and the record count after them may
    // change when records are removed, so they are left out.
    check(std::memcmp(saved->fileBytes().data(), data, palmdb::kOffAppInfoId) == 0 &&
              std::memcmp(saved->fileBytes().data() + palmdb::kOffType, data + palmdb::kOffType,
                          palmdb::kOffNumRecords - palmdb::kOffType) == 0,
          "writing changed the header");
    check(saved->recordCount() == kept.size(), "a written database has another record count");
    if (saved->recordCount() != kept.size()) return;
    for (uint32_t i = 0; i < kept.size(); ++i) {
        const palmdb::RecordDescriptor* record = saved->record(uint16_t(i));
        const ModelRecord& want = kept[i];
        // An unreadable record still has its entry written, so its unique ID and attributes are
        // compared although its length must be 0.
        const uint32_t length = want.readable ? want.length : 0;
        check(record && record->length == length && record->uniqueId == want.uniqueId &&
                  record->attributes == want.attributes &&
                  (length == 0 || std::memcmp(record->data, data + want.offset, length) == 0),
              "a written record differs from the one read");
    }
    std::vector<uint8_t> before, after;
    const bool hadApp = infoBytes(db, db->header().appInfoId, db->header().appInfoSize, &before);
    const bool hasApp = infoBytes(saved.get(), saved->header().appInfoId, saved->header().appInfoSize, &after);
    check(hadApp == hasApp && before == after, "writing changed the application info block");
    // infoBytes leaves its vector alone when there is no block. With no sort info block on either
    // side, before and after still hold what the application block left in them, which the check
    // above has already compared.
    const bool hadSort = infoBytes(db, db->header().sortInfoId, db->header().sortInfoSize, &before);
    const bool hasSort = infoBytes(saved.get(), saved->header().sortInfoId, saved->header().sortInfoSize, &after);
    check(hadSort == hasSort && before == after, "writing changed the sort info block");
}

// The unique ID each readable record is found by: its own, unless an earlier
// readable record has the same one.
std::unordered_map<uint32_t, size_t> firstIndexByUid(const std::vector<ModelRecord>& model) {
    std::unordered_map<uint32_t, size_t> first;
    for (size_t i = 0; i < model.size(); ++i) {
        // emplace does nothing when the key is already there, so the lowest index wins: readable
        // records with the IDs 5, 9 and 5 give 5 at index 0 and 9 at index 1.
        if (model[i].readable) first.emplace(model[i].uniqueId, i);
    }
    return first;
}

// Opens one file as all three tables, whatever kind of records it holds, and compares them with
// the model. The file must still hold the input from which the model was made. The accounts table
// serves the lookups on an unchanged file, and the splits table is later also used for the
// removals.
void checkTables(const std::string& path, const std::vector<ModelRecord>& model) {
    records::AccountsDB accounts;
    records::SplitsDB splits;
    records::TransactionsDB transactions;
    const bool opened = accounts.open(path.c_str()) && splits.open(path.c_str()) && transactions.open(path.c_str());
    check(opened, "a file that opened once does not open again");
    if (!opened) return;
    check(accounts.recordCount() == model.size(), "the table's record count differs from the library's");
    if (accounts.recordCount() != model.size()) return;
    // Each table is a separate open of the file, so a record's pointer is compared with the image
    // of the table that handed it out.
    const uint8_t* accountsImage = accounts.database()->fileBytes().data();
    const uint8_t* splitsImage = splits.database()->fileBytes().data();
    const auto first = firstIndexByUid(model);
    for (uint32_t i = 0; i < model.size(); ++i) {
        const ModelRecord& record = model[i];
        check(sameRecord(accounts.rawRecordAt(uint16_t(i)), record, accountsImage),
              "rawRecordAt differs from the library");
        // accountAt has to give null in two cases: the record cannot be fetched, or it is shorter
        // than kMinRecordSize. The same rule holds for splits with their own least size.
        const bool accountFits = record.readable && record.length >= records::Account::kMinRecordSize;
        check((accounts.accountAt(i) != nullptr) == accountFits, "accountAt disagrees with the record's size");
        const bool splitFits = record.readable && record.length >= records::Split::kMinRecordSize;
        check((splits.splitAt(i) != nullptr) == splitFits, "splitAt disagrees with the record's size");
        // The result is not compared, because the least size of a transaction depends on its
        // scheduled flag; fuzzRecordDecoders tests that rule. Here the call only has to get
        // through odd bytes.
        transactions.transactionAt(i);

        const palmdb::RecordDescriptor* byUid = accounts.rawRecordByUid(record.uniqueId);
        // Several records of a fuzzed file may share an ID. The lookup must then give the first
        // readable one, so the expected record is the one at found->second, which need not be the
        // one at i.
        auto found = first.find(record.uniqueId);
        if (found == first.end()) {
            check(byUid == nullptr, "a lookup found a unique ID no readable record has");
        } else {
            check(sameRecord(byUid, model[found->second], accountsImage),
                  "a lookup did not find the first record of its ID");
        }
        splits.rawRecordByUid(record.uniqueId);
        transactions.transactionByUid(record.uniqueId);
    }
    // Bit 24 is set, so no 24-bit ID equals this value. A lookup that masked its argument would
    // search for ID 0 and might find a record.
    check(accounts.rawRecordByUid(0x01000000u) == nullptr, "a lookup found a unique ID wider than 24 bits");

    // The text dumps of the header and of every record, as each kind. A dump
    // is good until the table's next one, so each is read at once.
    size_t dumped = 0;
    // strlen walks the text to its NUL, so a dump without one is read past its end, where a memory
    // checker can notice it. A null text counts as 0.
    auto measure = [&dumped](const char* text) { dumped += text ? std::strlen(text) : 0; };
    TextReport report;
    measure(dumpHeader(accounts, report));
    measure(dumpTable(accounts, report));
    measure(dumpTable(splits, report));
    measure(dumpTable(transactions, report));
    // Makes the output depend on the total, so that the reads above are not dropped as unused.
    if (dumped == 1) std::fputc(' ', devNull());

    // The cleaning's pattern through the table: the unique-ID index must
    // follow the removals.
    std::vector<ModelRecord> kept;
    // Stays put after a removal, as in removeChosen. The loop above has already looked up IDs in
    // the splits table, so an index built for those lookups would be out of date if removals did
    // not update it.
    uint32_t index = 0;
    for (const ModelRecord& record : model) {
        if (!record.readable || !chosenForRemoval(record)) {
            kept.push_back(record);
            ++index;
            continue;
        }
        check(splits.removeRecordAt(uint16_t(index)), "removeRecordAt refused a readable record");
    }
    check(splits.recordCount() == kept.size(), "the table's count after removals is wrong");
    // Worked out again because the owner of an ID can change. Two records with one ID may differ
    // in their attributes, so the first can be removed and the second kept; a lookup must then
    // give the second.
    const auto keptFirst = firstIndexByUid(kept);
    for (const ModelRecord& record : kept) {
        auto found = keptFirst.find(record.uniqueId);
        const palmdb::RecordDescriptor* byUid = splits.rawRecordByUid(record.uniqueId);
        // Reached for an unreadable record whose ID no readable kept record shares.
        if (found == keptFirst.end()) {
            check(byUid == nullptr, "a lookup after removals found a removed record");
        } else {
            check(sameRecord(byUid, kept[found->second], splitsImage),
                  "a lookup after removals found the wrong record");
        }
    }
}

// Parses one line of fields written by writeDelimitedText, RFC 4180 style.
bool parseDelimited(std::string_view text, char delimiter, std::vector<std::string>* fields) {
    // Each field must be followed by the delimiter, the last one too, as checkDelimited writes
    // them. With a comma, the text a,b, gives two fields, while a,b is refused. An empty text
    // gives no fields and counts as parsed.
    size_t at = 0;
    while (at < text.size()) {
        std::string field;
        if (text[at] == '"') {
            ++at;
            for (;;) {
                if (at >= text.size()) return false;
                if (text[at] == '"') {
                    // Inside a quoted field two quotes stand for one, and a single quote ends the
                    // field.
                    if (at + 1 < text.size() && text[at + 1] == '"') {
                        field += '"';
                        at += 2;
                        continue;
                    }
                    ++at;
                    break;
                }
                field += text[at++];
            }
        } else {
            while (at < text.size() && text[at] != delimiter) {
                // The writer has to quote a text that holds a quote, so a bare one here means that
                // the quoting went wrong.
                if (text[at] == '"') return false;
                field += text[at++];
            }
        }
        // Refuses a field that the text's end cuts off, and also stray bytes between a closing
        // quote and the delimiter.
        if (at >= text.size() || text[at] != delimiter) return false;
        ++at;
        fields->push_back(field);
    }
    return true;
}

void checkDelimited(const std::vector<const std::string*>& texts, char delimiter) {
    for (const std::string* text : texts) {
        // A text needs quotes when it holds a quote, a CR, an LF or the delimiter. The delimiter
        // is searched for on its own because it may be NUL, which would end the character list
        // given to find_first_of.
        bool special = text->find_first_of("\"\r\n") != std::string::npos || text->find(delimiter) != std::string::npos;
        check(needsQuoting(*text, delimiter) == special, "needsQuoting disagrees with its rule");
        // With the double quote as delimiter nothing may be quoted, not even a text that holds a
        // quote.
        check(!needsQuoting(*text, '"'), "a text was to be quoted with the double quote as delimiter");
    }
    const std::string path = Scratch::get().file("delimited.txt");
    OutFile out;
    if (!out.open(path.c_str())) return;
    for (const std::string* text : texts) {
        writeDelimitedText(out, *text, delimiter);
        out.put(delimiter);
    }
    check(out.close(), "writing the delimited texts failed");
    std::vector<uint8_t> bytes;
    check(readBytes(path, &bytes), "cannot read the delimited texts back");
    std::vector<std::string> fields;
    // The view gets its length explicitly, since with NUL as delimiter the bytes hold NULs in
    // their middle.
    bool parsed = parseDelimited(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                 delimiter, &fields);
    check(parsed && fields.size() == texts.size(), "delimited texts do not parse back");
    for (size_t i = 0; parsed && i < fields.size() && i < texts.size(); ++i) {
        check(fields[i] == *texts[i], "a delimited text parses back to other bytes");
    }
}

// Looks at the first len bytes only. Callers fill the buffer with x beforehand, so a NUL found
// here was written by the call being tested.
bool isTerminatedWithin(const char* buf, size_t len) { return std::memchr(buf, 0, len) != nullptr; }

// room is the record's size less its fixed part, which is the most its texts can take up. Callers
// work it out only after a successful decode, because the subtraction would wrap for a shorter
// record.
void checkText(const std::string& text, size_t room) {
    check(text.find('\0') == std::string::npos, "a record text holds a NUL");
    check(text.size() <= room, "a record text is longer than the record");
}

// One run of the tool, as main does it, with its console sent nowhere.
bool runTool(const std::string& directory, const std::vector<const char*>& extra, const char* delimiter) {
    // Holds pointers and no copies, and has no null at its end as main's argv has; parse is told
    // the count.
    std::vector<const char*> argv = {"tallyvale2csv", "-d", directory.c_str()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back("-u");
    argv.push_back(delimiter);
    // Settings and DatabaseSet are built afresh for each run, so neither object carries options or
    // open databases over to the next one.
    Settings settings(devNull());
    settings.parse(int(argv.size()), argv.data());
    DatabaseSet set(devNull(), devNull());
    return set.process(&settings);
}

// True when bytes are well-formed UTF-8: no stray continuation byte, no
// overlong form, no surrogate, nothing above U+10FFFF.
bool isUtf8(std::string_view bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
        const unsigned char c = static_cast<unsigned char>(bytes[at]);
        size_t length;
        char32_t value;
        if (c < 0x80) {
            ++at;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            // C0 and C1 are not accepted as first bytes because they could only begin overlong
            // forms of ASCII. At the other end F4 is the last one, as a larger first byte would
            // give a value above U+10FFFF.
            length = 2;
            value = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            value = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            value = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut short by the end of the text is refused before its missing bytes are
        // read.
        if (bytes.size() - at < length) return false;
        for (size_t i = 1; i < length; ++i) {
            const unsigned char next = static_cast<unsigned char>(bytes[at + i]);
            if ((next & 0xC0) != 0x80) return false;
            value = (value << 6) | (next & 0x3F);
        }
        // The least value that needs a given number of bytes, indexed by that number. E0 80 80
        // decodes to 0, which is below 0x800 and so overlong; ED A0 80 decodes to 0xD800, a
        // surrogate. Both are refused.
        const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (value < least[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
        at += length;
    }
    return true;
}

// A file that cannot be read gives the same empty text as an empty file, so checkUtf8Run tests
// separately whether the file exists.
std::string fileText(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (!readBytes(path, &bytes)) return std::string();
    return std::string(bytes.begin(), bytes.end());
}

// The plain file converted as -U must have written it: every byte of 0x80 or
// above as its UTF-8 form; a GnuCash document also declares UTF-8 and names
// the run's currency.
std::string expectedUtf8(const std::string& plain, const std::string& currency) {
    std::string text = utf8_text::toUtf8(plain);
    // An empty currency stands for an output that is no GnuCash document; only its bytes are
    // converted.
    if (currency.empty()) return text;
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"windows-1252\"?>";
    if (text.rfind(declaration, 0) == 0) {
        text.replace(0, declaration.size(), "<?xml version=\"1.0\" encoding=\"utf-8\"?>");
    }
    const std::string plz = "<cmdty:id>PLZ</cmdty:id>";
    const std::string code = "<cmdty:id>" + currency + "</cmdty:id>";
    // The search goes on behind the inserted code. When the currency is PLZ itself the replacement
    // equals what is searched for, and starting again at the same place would never end.
    for (size_t at = text.find(plz); at != std::string::npos; at = text.find(plz, at + code.size())) {
        text.replace(at, plz.size(), code);
    }
    return text;
}

// The sizes are compared first, because the subtraction would wrap for a text shorter than the
// tail.
bool endsWith(const std::string& text, const char* tail) {
    const size_t n = std::strlen(tail);
    return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

// Runs args again with -U (and -C when currency is set: the upper-cased code
// is currency), reading the databases from dir and writing into a fresh
// dir/utf8. Its output must be the plain run's output (the file output in
// dir, or with none every QIF file of dir) converted, and UTF-8.
void checkUtf8Run(const std::string& dir, std::vector<const char*> args, const char* output, bool plainResult,
                  const char* delimiter, const char* currencyWord, const std::string& currency) {
    const std::string utf8 = dir + "/utf8";
    std::error_code error;
    // Files left from an earlier export would be counted as made by this run.
    fs::remove_all(utf8, error);
    fs::create_directory(utf8, error);
    // The databases are named ahead of the second -d and the output comes after it. This order
    // makes the run read from dir but write into utf8.
    std::vector<const char*> extra = {"-a", "TallyVale-Accounts.pdb", "-s", "TallyVale-Splits.pdb",
                                      "-t", "TallyVale-Transactions.pdb", "-d", utf8.c_str(), "-U"};
    if (currencyWord) extra.insert(extra.end(), {"-C", currencyWord});
    extra.insert(extra.end(), args.begin(), args.end());
    // Success is not demanded, since fuzzed databases may make the plain run fail. The second run
    // must then fail as well, and the files compared below must still agree.
    check(runTool(dir, extra, delimiter) == plainResult, "a run with -U did not end as the plain run");

    std::vector<std::pair<std::string, std::string>> pairs;  // plain path, UTF-8 path
    // Counts whatever entries the run made, whether expected or not. A file without a plain
    // counterpart then shows up as a difference between this count and the number of pairs.
    size_t made = 0;
    for (auto it = fs::directory_iterator(utf8, error); !error && it != fs::directory_iterator(); it.increment(error)) {
        ++made;
    }
    if (output) {
        // When the plain run made no file, no pair is added, and the run with -U must not have
        // made one either.
        if (fs::exists(dir + "/" + output)) pairs.push_back({dir + "/" + output, utf8 + "/" + output});
    } else {
        // pathconf gives -1 when there is no limit or on an error; the length test below is then
        // switched off.
        const long nameMax = ::pathconf(utf8.c_str(), _PC_NAME_MAX);
        // directory_iterator does not go into subdirectories, so the converted files in dir/utf8
        // are not taken for plain ones.
        for (auto it = fs::directory_iterator(dir, error); !error && it != fs::directory_iterator();
             it.increment(error)) {
            const std::string name = it->path().filename().string();
            if (!endsWith(name, ".qif")) continue;
            // File names are converted like the contents and may grow: the single byte E9 becomes
            // the two bytes C3 A9.
            const std::string converted = utf8_text::toUtf8(name);
            // A name only its conversion makes too long is passed over.
            if (nameMax > 0 && converted.size() > size_t(nameMax)) continue;
            pairs.push_back({dir + "/" + name, utf8 + "/" + converted});
        }
    }
    check(made == pairs.size(), "a run with -U made other files than the plain run");
    for (const auto& [plainPath, utf8Path] : pairs) {
        check(fs::exists(utf8Path), "a run with -U did not make a file the plain run made");
        const std::string text = fileText(utf8Path);
        check(isUtf8(text), "an output written with -U is not UTF-8");
        check(text == expectedUtf8(fileText(plainPath), currency), "an output with -U is not the plain one converted");
    }
    fs::remove_all(utf8, error);
}

// A journal the run wrote: UTF-8 throughout, and the postings of every
// transaction (indented lines that end with the currency) add up to zero.
void checkJournal(const std::string& path) {
    std::vector<uint8_t> bytes;
    // A missing journal is accepted, as a run on fuzzed databases may fail before it writes one.
    if (!readBytes(path, &bytes)) return;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    check(isUtf8(text), "a journal is not UTF-8");
    const std::string_view currency = " PLZ";
    // Kept in whole hundredths, so the comparison with zero is exact.
    int64_t sum = 0;
    bool inTransaction = false;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // The last line may lack its newline. at then becomes one more than the size, which ends
        // the loop.
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line[0] != ' ') {
            // A transaction ends at the next line that is not indented; a
            // dated line other than a declaration begins one.
            check(!inTransaction || sum == 0, "a journal transaction does not balance");
            // The first ten characters are the date, so rest starts with the space before the
            // keyword. Lines that open an account or declare a commodity carry a date too, but
            // have no postings to add up.
            const std::string_view rest = line.size() > 10 ? line.substr(10) : std::string_view();
            inTransaction = line[0] >= '0' && line[0] <= '9' && rest.rfind(" open ", 0) != 0 &&
                            rest.rfind(" commodity ", 0) != 0;
            sum = 0;
            continue;
        }
        const size_t first = line.find_first_not_of(' ');
        // Indented lines that start with a semicolon or do not end with the currency are no
        // postings and do not count towards the sum.
        const bool posting = inTransaction && first != std::string_view::npos && line[first] != ';' &&
                             line.size() > currency.size() && line.substr(line.size() - currency.size()) == currency;
        if (!posting) continue;
        const std::string_view amount = line.substr(0, line.size() - currency.size());
        // The line is indented, so there is a space to find, and the number is what follows the
        // last one.
        const std::string_view number = amount.substr(amount.rfind(' ') + 1);
        const size_t point = number.find('.');
        // Exactly two digits must follow the point: in 12.50 the point is at 2 and the size is 5.
        check(point != std::string_view::npos && number.size() == point + 3, "an amount without two decimals");
        if (point == std::string_view::npos || number.size() != point + 3) continue;
        const bool negative = number[0] == '-';
        int64_t hundredths = 0;
        for (const char c : number.substr(negative ? 1 : 0)) {
            // Skipping the point turns the digits into hundredths: -12.50 gives 1250, which is
            // then taken off the sum.
            if (c != '.') hundredths = hundredths * 10 + (c - '0');
        }
        sum += negative ? -hundredths : hundredths;
    }
    // No further line closes the last transaction, so its sum is tested here.
    check(!inTransaction || sum == 0, "a journal transaction does not balance");
}

}  // namespace

// Call it before the first target runs, so that a failure to make the scratch directory reaches
// the handler too. Null brings back printing and aborting.
void setFuzzFailureHandler(FuzzFailureHandler handler) { failureHandler = handler; }

// Opens the input as a database and takes it through fetching, removal, writing and the tables.
// Each step builds on the model made by fetchAll, so that has to run before the first removal.
int fuzzPdbOpen(const uint8_t* data, size_t size) {
    const std::string path = Scratch::get().file("open.pdb");
    check(writeBytes(path, data, size), "cannot write the scratch database");

    const bool headerFits = size >= palmdb::kHeaderSize;
    const size_t numRecords = headerFits ? be16At(data + palmdb::kOffNumRecords) : 0;
    // Opening must succeed exactly when the header and the complete record list lie within the
    // file. Bad record offsets do not matter here; they only make single records unreadable. The
    // count is a 16-bit number, so the list's size cannot overflow.
    const bool listFits = headerFits && palmdb::kHeaderSize + numRecords * palmdb::kEntrySize <= size;

    std::string why;
    std::unique_ptr<palmdb::Database> db = palmdb::Database::open(path.c_str(), palmdb::OpenMode::ReadWrite, &why);
    check((db != nullptr) == listFits, "open opened a file whose record list does not fit, or refused a sound one");
    if (!db) {
        check(!why.empty(), "open failed without a reason");
        return 0;
    }
    check(db->fileBytes().size() == size && (size == 0 || std::memcmp(db->fileBytes().data(), data, size) == 0),
          "the file image differs from the file");
    check(db->recordCount() == numRecords, "the record count differs from the header");
    // The byte tested lies just behind the kNameSize bytes of the name, so even a name that fills
    // them has an end.
    check(db->header().name[palmdb::kNameSize] == '\0', "the database name is not terminated");

    std::vector<ModelRecord> model = fetchAll(db.get(), data);
    std::vector<ModelRecord> kept = removeChosen(db.get(), model);
    checkSerialized(db.get(), kept, data);
    // Closes the database before the tables open the same file. They are compared with model and
    // not with kept, so the removals must not have reached the file.
    db.reset();

    checkTables(path, model);
    return 0;
}

// Decodes the same bytes as an account, a split and a transaction in turn. For each kind the
// expected outcome is worked out from the size, and for transactions also from the flag, before it
// is compared with what decode returned.
int fuzzRecordDecoders(const uint8_t* data, size_t size) {
    // Inputs above 1048576 bytes are passed over, so the size also fits the record's 32-bit
    // length.
    if (size > (1u << 20)) return 0;
    // An exact-size copy: any read past the record's end is out of bounds.
    std::unique_ptr<uint8_t[]> bytes = std::make_unique<uint8_t[]>(size ? size : 1);
    // An empty input may come with a null data pointer, which memcpy must not be given.
    if (size) std::memcpy(bytes.get(), data, size);
    palmdb::RecordDescriptor record;
    record.data = bytes.get();
    record.length = uint32_t(size);
    record.uniqueId = 0x00ABCDEFu;
    record.attributes = size ? data[0] : 0;

    char buf[512];
    // Some lengths lie on either side of a text's size. A date text has 10 characters, so a buffer
    // of 10 has no room for its NUL and one of 11 just fits; 16 and 17 do the same for the 16
    // characters that stand for date 0.
    const size_t lengths[] = {1, 2, 5, 10, 11, 16, 17, sizeof buf};

    records::Account account;
    // A marker that a failed decode must leave alone, so decode may not store anything before it
    // has accepted the size.
    account.name = "unchanged";
    const bool accountDecoded = account.decode(record);
    check(accountDecoded == (size >= records::Account::kMinRecordSize), "Account::decode disagrees with the record's size");
    if (!accountDecoded) {
        check(account.name == "unchanged", "a failed Account::decode changed the account");
    } else {
        check(account.uniqueId == record.uniqueId && account.recordFlags == record.attributes,
              "Account::decode lost the record's ID or attributes");
        checkText(account.description, size - records::Account::kMinRecordSize);
        checkText(account.name, size - records::Account::kMinRecordSize);
        // Both texts come from the bytes behind the fixed part, so together, too, they may not be
        // longer than those.
        check(account.description.size() + account.name.size() <= size - records::Account::kMinRecordSize,
              "an account's texts are longer than its record");
    }

    records::Split split;
    split.amount = 7;
    const bool splitDecoded = split.decode(record);
    check(splitDecoded == (size >= records::Split::kMinRecordSize), "Split::decode disagrees with the record's size");
    if (!splitDecoded) check(split.amount == 7, "a failed Split::decode changed the split");

    records::Transaction transaction;
    transaction.payee = "unchanged";
    // Reads the scheduled flag, bit 0x8000 of the 16-bit word at offset 6, without the decoder's
    // help. The size is tested first so that a short record is not read there. With the bit set, a
    // record must reach kMinScheduledSize; one that only reaches kMinRecordSize has to be refused.
    const bool scheduled = size >= records::Transaction::kMinRecordSize && (records::swap16(bytes.get() + 6) & 0x8000) != 0;
    const bool transactionFits =
        size >= records::Transaction::kMinRecordSize && (!scheduled || size >= records::Transaction::kMinScheduledSize);
    const bool transactionDecoded = transaction.decode(record);
    check(transactionDecoded == transactionFits, "Transaction::decode disagrees with the record's size");
    if (!transactionDecoded) {
        check(transaction.payee == "unchanged", "a failed Transaction::decode changed the transaction");
    } else {
        check(transaction.isScheduled == scheduled && transaction.repeat.has_value() == scheduled,
              "a transaction's repeat block does not follow its scheduled flag");
        const size_t fixed = scheduled ? records::Transaction::kMinScheduledSize : records::Transaction::kMinRecordSize;
        checkText(transaction.payee, size - fixed);
        checkText(transaction.number, size - fixed);
        checkText(transaction.note, size - fixed);
    }
    for (size_t len : lengths) {
        // Filled again for each length, as a NUL left by the previous round would hide a missing
        // one. The loop also runs after a failed decode, on the transaction's initial values.
        std::memset(buf, 'x', sizeof buf);
        transaction.formatDate(buf, len);
        check(isTerminatedWithin(buf, len), "formatDate left its buffer unterminated");
        transaction.paymentMethodName(buf, len);
        if (transaction.repeat) {
            std::memset(buf, 'x', sizeof buf);
            transaction.repeat->formatEndDate(buf, len);
            check(isTerminatedWithin(buf, len), "formatEndDate left its buffer unterminated");
            transaction.repeat->intervalName(buf, len);
        }
    }
    std::string date;
    records::appendPalmDate(transaction.date, &date);
    check(date.size() == (transaction.date == 0 ? 16u : 10u), "a date text has the wrong length");
    std::memset(buf, 'x', sizeof buf);
    // A length of 0 leaves no room even for the NUL, so the x from the fill must still be there.
    records::formatPalmDate(transaction.date, buf, 0);
    check(buf[0] == 'x', "formatPalmDate wrote into an empty buffer");

    static const char kDelimiters[] = {'\t', ',', '\n', '\0'};
    // The low two bits of the input's last byte choose the delimiter: 0x2C has 00 there and gives
    // a tab, 0x2D gives a comma. An empty input gives a tab as well.
    const char delimiter = kDelimiters[(size ? data[size - 1] : 0) & 3];
    checkDelimited({&account.description, &account.name, &transaction.payee, &transaction.number, &transaction.note},
                   delimiter);
    return 0;
}

// Runs the tool on three databases cut from one input. The runs are compared with each other and
// with the input files, since no right output is known for random records. The exports and
// journals come first, and the repair works on a copy of the splits, so that the inputs can be
// compared at the end.
int fuzzWholeRun(const uint8_t* data, size_t size) {
    const uint8_t options = size > 0 ? data[0] : 0;
    // The first five bytes are the options and two sizes; the databases follow, and the
    // transactions take what is left. Sizes are cut to the bytes remaining: of 105 bytes with the
    // sizes 60 and 80, the accounts get 60, the splits 40 and the transactions none.
    size_t at = std::min<size_t>(size, 5);
    size_t accountsSize = size >= 3 ? be16At(data + 1) : 0;
    size_t splitsSize = size >= 5 ? be16At(data + 3) : 0;
    accountsSize = std::min(accountsSize, size - at);
    const uint8_t* accountsBytes = data + at;
    at += accountsSize;
    splitsSize = std::min(splitsSize, size - at);
    const uint8_t* splitsBytes = data + at;
    at += splitsSize;
    const uint8_t* transactionsBytes = data + at;
    const size_t transactionsSize = size - at;

    // Everything of the run lies in whole/run; whole itself must hold nothing
    // else afterwards, whatever the records say.
    const std::string whole = Scratch::get().file("whole");
    const std::string dir = whole + "/run";
    std::error_code error;
    // Emptied for each input, or the files of an earlier one would be judged as this one's.
    fs::remove_all(whole, error);
    fs::create_directories(dir, error);
    // create_directories clears error when it succeeds, so an error from the removal before it
    // does not count.
    check(!error, "cannot create the run directory");
    const std::string accountsPath = dir + "/TallyVale-Accounts.pdb";
    const std::string splitsPath = dir + "/TallyVale-Splits.pdb";
    const std::string transactionsPath = dir + "/TallyVale-Transactions.pdb";
    const std::string copyPath = dir + "/copy-Splits.pdb";
    check(writeBytes(accountsPath, accountsBytes, accountsSize) && writeBytes(splitsPath, splitsBytes, splitsSize) &&
              writeBytes(transactionsPath, transactionsBytes, transactionsSize) &&
              writeBytes(copyPath, splitsBytes, splitsSize),
          "cannot write the run's databases");

    // Spelled as a user types them on the command line: \t and \0 are two characters here, and the
    // tool has to interpret them.
    static const char* const kDelimiters[] = {"\\t", ",", "\"", "\\0"};
    // Bits 0 and 1 of the options choose the delimiter, bit 2 the form of -q, and bits 3 and 4 the
    // currency. 0x0D therefore means a comma, -q E and USD.
    const char* delimiter = kDelimiters[options & 3];
    const bool expected = (options & 4) != 0;

    static const char* const kCurrencies[] = {"eur", "USD", "Gbp", "plz"};
    const char* currencyWord = kCurrencies[(options >> 3) & 3];
    std::string currency = currencyWord;
    // The tool is given the word in the case it has in the list, while the document must show it
    // in capitals. toupper takes no negative values but EOF, hence the cast.
    for (char& c : currency) c = char(std::toupper(static_cast<unsigned char>(c)));

    // Every export, then the same with -U: its output must be the plain one
    // converted.
    struct Export {
        std::vector<const char*> args;
        const char* output;  // none: the QIF files
    };
    const Export exports[] = {
        {{}, "output.txt"},
        {{"-v", "-o", "verbose.csv"}, "verbose.csv"},
        {{"-v"}, "output.txt"},
        {{"-A", "-o", "accounts.txt"}, "accounts.txt"},
        {{"-T", "-o", "transactions.txt"}, "transactions.txt"},
        {{"-G", "-o", "book.gnucash"}, "book.gnucash"},
        {expected ? std::vector<const char*>{"-q", "E"} : std::vector<const char*>{"-q"}, nullptr},
    };
    for (const Export& e : exports) {
        // Two of the exports write output.txt. If the later one failed, the file of the earlier
        // one would otherwise be compared with the -U run.
        if (e.output) fs::remove(dir + "/" + e.output, error);
        const bool result = runTool(dir, e.args, delimiter);
        const bool gnucash = e.output && std::strcmp(e.output, "book.gnucash") == 0;
        checkUtf8Run(dir, e.args, e.output, result, delimiter, gnucash ? currencyWord : nullptr,
                     gnucash ? currency : std::string());
    }
    // The journals: UTF-8 whatever -U says, and every transaction balanced.
    runTool(dir, {"-L", "-o", "money.journal"}, delimiter);
    checkJournal(dir + "/money.journal");
    runTool(dir, {"-B", "-o", "money.beancount"}, delimiter);
    checkJournal(dir + "/money.beancount");
    // Refused before any database is opened: no file is made.
    check(!runTool(dir, {"-U", "-o", "refused.txt"}, "\xE9") && !fs::exists(dir + "/refused.txt"),
          "a run with -U and a delimiter above ASCII was not refused");
    // e1r has the three characters of a currency code but one of them is a digit, so a test of the
    // length alone would let it through.
    check(!runTool(dir, {"-C", "e1r", "-o", "refused.txt"}, delimiter) && !fs::exists(dir + "/refused.txt"),
          "a run with a bad currency code was not refused");

    // The dry run of the repair leaves the copy as it was.
    runTool(dir, {"-c", "-n", "-s", "copy-Splits.pdb"}, delimiter);
    std::vector<uint8_t> afterDryRun;
    check(readBytes(copyPath, &afterDryRun) &&
              afterDryRun == std::vector<uint8_t>(splitsBytes, splitsBytes + splitsSize),
          "a dry run changed the splits file");

    // The repair, on a copy. A run that succeeded leaves only readable splits
    // whose transaction exists; a second repair changes nothing.
    const bool repaired = runTool(dir, {"-c", "-s", "copy-Splits.pdb"}, delimiter);
    // Read whether the repair succeeded or not, as it is the state that the second repair is
    // measured against.
    std::vector<uint8_t> afterFirst;
    check(readBytes(copyPath, &afterFirst), "the repaired copy is gone");
    if (repaired) {
        records::SplitsDB splits;
        records::TransactionsDB transactions;
        check(splits.open(copyPath.c_str()), "the repaired splits database does not open");
        check(transactions.open(transactionsPath.c_str()), "the transactions database no longer opens");
        // A repair may drop splits but not add them, so the count in the input's own header is the
        // upper limit; an input too short for a header allows none.
        check(splits.recordCount() <= (splitsSize >= palmdb::kHeaderSize ? be16At(splitsBytes + palmdb::kOffNumRecords) : 0),
              "the repair added splits");
        for (uint32_t i = 0; i < splits.recordCount(); ++i) {
            const records::Split* split = splits.splitAt(i);
            check(split != nullptr, "a successful repair left an unreadable split");
            if (split) check(transactions.transactionByUid(split->transactionUid) != nullptr, "a repair left an orphan");
        }
    }
    runTool(dir, {"-c", "-s", "copy-Splits.pdb", "-o", "clean.txt"}, delimiter);
    std::vector<uint8_t> afterSecond;
    // This holds after a failed first repair as well: whatever it left behind, running it again
    // must not change it.
    check(readBytes(copyPath, &afterSecond) && afterSecond == afterFirst, "a second repair changed the splits file");

    // The inputs themselves are never written.
    std::vector<uint8_t> now;
    // The comparison comes after all the runs above, so it covers the exports, the journals, the
    // refused runs and the repairs.
    check(readBytes(accountsPath, &now) && now == std::vector<uint8_t>(accountsBytes, accountsBytes + accountsSize),
          "a run changed the accounts database");
    check(readBytes(splitsPath, &now) && now == std::vector<uint8_t>(splitsBytes, splitsBytes + splitsSize),
          "a run without -c changed the splits database");
    check(readBytes(transactionsPath, &now) &&
              now == std::vector<uint8_t>(transactionsBytes, transactionsBytes + transactionsSize),
          "a run changed the transactions database");
    // whole may hold run and nothing else. If a record's text became a file name with ../ in
    // front, the file would land here as a second entry.
    size_t entries = 0;
    for (auto it = fs::directory_iterator(whole, error); !error && it != fs::directory_iterator(); it.increment(error)) {
        ++entries;
    }
    check(entries == 1, "a run wrote outside its directory");
    return 0;
}
