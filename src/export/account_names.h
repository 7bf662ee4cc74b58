// The names of the accounts the splits name, decoded once per account.
//
// A listing looks up the account of every split, and tens of thousands of
// splits name the same few hundred accounts: each account record is decoded
// the first time a split names it, and its name is kept.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/tables.h"

class AccountNames {
public:
    explicit AccountNames(records::AccountsDB& table) : accounts(table), state(table.recordCount(), kUnknown) {
        names.resize(state.size());
    }

    // The name of the account accountByUid(uid) would fetch, or none when it
    // would fetch none. Valid while this object lives.
    const std::string* nameOf(uint32_t uid) {
        uint16_t index = 0;
        if (!accounts.indexOfUid(uid, &index) || index >= state.size()) return nullptr;
        if (state[index] == kUnknown) {
            const records::Account* account = accounts.accountAt(index);
            state[index] = account ? kKnown : kUnreadable;
            if (account) names[index] = account->name;
        }
        return state[index] == kKnown ? &names[index] : nullptr;
    }

private:
    enum : uint8_t { kUnknown, kKnown, kUnreadable };
    records::AccountsDB& accounts;
    std::vector<uint8_t> state;
    std::vector<std::string> names;
};
