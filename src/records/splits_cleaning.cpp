#include "records/splits_cleaning.h"

namespace records {

// Examines each split once, in index order. After a removal the split that
// followed moves into the same index and is examined next, so the index only
// advances past splits that stay. Lookups go through the transactions table's
// unique-ID indexes (its readable records', then, for an ID none of them has,
// its unreadable entries'), and removals through the database's gap, so the
// whole pass is linear in the number of splits. A dry run removes nothing: its index
// always advances and is the index as read.
bool cleanSplits(SplitsDB& splits, TransactionsDB& transactions, SplitsCleaning* done, bool dryRun) {
    uint32_t count = splits.recordCount();
    done->splitsBefore = count;
    uint32_t removedSoFar = 0;
    uint32_t i = 0;
    while (i < count) {
        // Its index in the file as it was read: every removal so far lay before it.
        const uint32_t asRead = i + removedSoFar;
        const Split* split = splits.splitAt(i);
        if (!split) {
            done->stopped = true;
            done->stoppedAt = asRead;
            return false;
        }
        if (transactions.canFetchByUid(split->transactionUid)) {
            ++i;
            continue;
        }
        // Listed but unreadable: the transaction is damaged, not gone.
        if (transactions.isListed(split->transactionUid)) {
            ++done->keptUnreadable;
            ++i;
            continue;
        }
        const RemovedSplit removed{asRead, split->uniqueId, split->transactionUid};
        if (dryRun) {
            done->removed.push_back(removed);
            ++i;
            continue;
        }
        if (!splits.removeRecordAt(uint16_t(i))) {
            done->stopped = true;
            done->stoppedAt = asRead;
            return false;
        }
        done->removed.push_back(removed);
        ++removedSoFar;
        --count;
    }
    return true;
}

bool saveCleanedSplits(SplitsDB& splits, std::string* message) {
    palmdb::Database* db = splits.database();
    if (!db || !db->modified()) return true;
    return db->save(message);
}

}  // namespace records
