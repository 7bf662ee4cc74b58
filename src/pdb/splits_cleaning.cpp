// Repairing the splits database: every split whose transaction cannot be
// found is removed, and the result is written back over the file.
#include <string>

#include "app/database_set.h"

// Examines each split once, in index order. After a removal the split that
// followed moves into the same index and is examined next, so the index only
// advances past splits that stay. Lookups go through the transactions table's
// unique-ID index, and removals through the library's gap, so the whole pass
// is linear in the number of splits.
bool DatabaseSet::cleanSplits() {
    bool result = true;
    if (!splits || !transactions) return true;
    uint32_t count = splits->recordCount();
    uint32_t i = 0;
    while (i < count && result) {
        const Split* split = splits->splitAt(i);
        if (!split) {
            result = false;
            break;
        }
        if (transactions->canFetchByUid(split->transactionUid)) {
            ++i;
            continue;
        }
        if (splits->removeRecordAt(uint16_t(i))) {
            --count;
        } else {
            result = false;
        }
    }
    return result;
}

// Nothing removed: the file is left alone, bytes and modification time.
bool DatabaseSet::saveCleanedSplits() {
    if (!splits) return true;
    prc::PrcDatabase* db = splits->database();
    if (!db || !db->modified) return true;
    std::string message;
    if (prc::prcsave(db, &message)) return true;
    message += '\n';
    std::fputs(message.c_str(), errors);
    std::fflush(errors);
    return false;
}
