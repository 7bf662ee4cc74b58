#include "book/account_tree.h"

namespace book {

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;

// The accounts as a graph: every readable account points at most at one
// other, its linked parent. Each account has one outgoing link, so following
// links from any account ends at an account without a link or runs into
// exactly one cycle.
struct AccountGraph {
    std::vector<uint32_t> link;        // index of the linked parent, or kNone
    std::vector<uint32_t> cycle;       // cycle number of an account on a cycle, or kNone
    std::vector<uint32_t> root;        // where following links leaves the tree part
    std::vector<uint32_t> order;       // preorder number in the tree part
    std::vector<uint32_t> size;        // accounts in the subtree, itself included

    // True when following links from `from` (itself included) reaches `target`.
    bool reaches(uint32_t from, uint32_t target) const {
        if (cycle[target] != kNone) return cycle[root[from]] == cycle[target];
        return order[target] <= order[from] && order[from] < order[target] + size[target];
    }
};

// Finds the cycles, then numbers the trees that hang from the cycles and from
// the accounts without a link, so that each reachability question costs O(1).
void analyse(AccountGraph* graph, const std::vector<uint8_t>& readable) {
    const uint32_t n = uint32_t(graph->link.size());
    const std::vector<uint32_t>& link = graph->link;
    graph->cycle.assign(n, kNone);
    graph->root.assign(n, kNone);
    graph->order.assign(n, 0);
    graph->size.assign(n, 1);

    // 0: not seen, 1: on the path being followed, 2: done.
    std::vector<uint8_t> state(n, 0);
    std::vector<uint32_t> path;
    uint32_t cycles = 0;
    for (uint32_t start = 0; start < n; ++start) {
        if (!readable[start] || state[start]) continue;
        path.clear();
        uint32_t x = start;
        while (x != kNone && state[x] == 0) {
            state[x] = 1;
            path.push_back(x);
            x = link[x];
        }
        if (x != kNone && state[x] == 1) {
            // The path ran into itself: x and what follows it form a new cycle.
            for (size_t i = path.size(); i-- > 0;) {
                graph->cycle[path[i]] = cycles;
                if (path[i] == x) break;
            }
            ++cycles;
        }
        for (uint32_t y : path) state[y] = 2;
    }

    // The tree part: an account off the cycles hangs below its link.
    std::vector<uint32_t> firstChild(n + 1, 0);
    for (uint32_t x = 0; x < n; ++x) {
        if (readable[x] && graph->cycle[x] == kNone && link[x] != kNone) ++firstChild[link[x] + 1];
    }
    for (uint32_t x = 0; x < n; ++x) firstChild[x + 1] += firstChild[x];
    std::vector<uint32_t> children(firstChild[n]);
    std::vector<uint32_t> fill(firstChild.begin(), firstChild.end() - 1);
    for (uint32_t x = 0; x < n; ++x) {
        if (readable[x] && graph->cycle[x] == kNone && link[x] != kNone) children[fill[link[x]]++] = x;
    }

    std::vector<uint32_t> preorder;
    preorder.reserve(n);
    std::vector<uint32_t> stack;
    for (uint32_t top = 0; top < n; ++top) {
        if (!readable[top] || (graph->cycle[top] == kNone && link[top] != kNone)) continue;
        stack.push_back(top);
        while (!stack.empty()) {
            uint32_t x = stack.back();
            stack.pop_back();
            graph->root[x] = top;
            graph->order[x] = uint32_t(preorder.size());
            preorder.push_back(x);
            for (uint32_t c = firstChild[x]; c < firstChild[x + 1]; ++c) stack.push_back(children[c]);
        }
    }
    // Subtree sizes, children before their parents.
    for (size_t i = preorder.size(); i-- > 0;) {
        uint32_t x = preorder[i];
        if (graph->cycle[x] == kNone && link[x] != kNone) graph->size[link[x]] += graph->size[x];
    }
}

}  // namespace

std::vector<TreeSlot> treeOrder(records::AccountsDB& accounts, const std::vector<const records::Account*>& decoded) {
    const uint32_t n = uint32_t(decoded.size());
    std::vector<uint8_t> readable(n, 0);
    for (uint32_t i = 0; i < n; ++i) readable[i] = decoded[i] != nullptr;
    // The index accountByUid would fetch for a unique ID, when it can be read.
    auto find = [&](uint32_t uid) {
        uint16_t index = 0;
        return accounts.indexOfUid(uid, &index) && index < n && readable[index] ? uint32_t(index) : kNone;
    };
    AccountGraph graph;
    graph.link.assign(n, kNone);
    for (uint32_t i = 0; i < n; ++i) {
        if (readable[i] && decoded[i]->parentId != 0) graph.link[i] = find(decoded[i]->parentId);
    }
    analyse(&graph, readable);

    // A link counts when following links from the parent never reaches the
    // account that carries this account's unique ID (the one accountByUid
    // finds; only it can be reached, since every link points at such a one).
    std::vector<uint8_t> counts(n, 0);
    for (uint32_t i = 0; i < n; ++i) {
        if (graph.link[i] == kNone) continue;
        const uint32_t self = find(decoded[i]->uniqueId);
        counts[i] = !(self != kNone && graph.reaches(graph.link[i], self));
    }

    // Children by counting links, each parent's in index order.
    std::vector<uint32_t> firstChild(n + 1, 0);
    for (uint32_t i = 0; i < n; ++i) {
        if (counts[i]) ++firstChild[graph.link[i] + 1];
    }
    for (uint32_t i = 0; i < n; ++i) firstChild[i + 1] += firstChild[i];
    std::vector<uint32_t> children(firstChild[n]);
    std::vector<uint32_t> fill(firstChild.begin(), firstChild.end() - 1);
    for (uint32_t i = 0; i < n; ++i) {
        if (counts[i]) children[fill[graph.link[i]]++] = i;
    }

    std::vector<TreeSlot> slots;
    slots.reserve(n);
    std::vector<uint8_t> written(n, 0);
    std::vector<uint32_t> stack;
    for (uint32_t i = 0; i < n; ++i) {
        if (!readable[i] || written[i]) continue;
        // Held back: comes right after its parent.
        if (counts[i] && !written[graph.link[i]]) continue;
        stack.push_back(i);
        while (!stack.empty()) {
            uint32_t x = stack.back();
            stack.pop_back();
            written[x] = 1;
            slots.push_back(TreeSlot{uint16_t(x), counts[x] != 0});
            // The children held back so far are those before i; the later
            // ones come at their own turn. Pushed last to first so that they
            // come out in index order.
            for (uint32_t c = firstChild[x + 1]; c-- > firstChild[x];) {
                if (children[c] < i && !written[children[c]]) stack.push_back(children[c]);
            }
        }
    }
    return slots;
}

std::vector<TreeSlot> accountTree(records::AccountsDB& accounts) {
    const uint32_t n = accounts.recordCount();
    std::vector<records::Account> kept(n);
    std::vector<const records::Account*> decoded(n, nullptr);
    for (uint32_t i = 0; i < n; ++i) {
        const records::Account* account = accounts.accountAt(i);
        if (account) {
            kept[i] = *account;
            decoded[i] = &kept[i];
        }
    }
    return treeOrder(accounts, decoded);
}

}  // namespace book
