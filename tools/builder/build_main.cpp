// tallyvale-build: writes TallyVale Palm databases from a JSON description,
// or a large synthetic data set for benchmarks.
//
//   tallyvale-build DESCRIPTION.json OUTDIR
//   tallyvale-build --generate N ACCOUNTS OUTDIR [--orphan-half] [--random-links] [--shuffled-uids]
//
// On error it prints one line to standard error and exits with status 1.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "pdb_builder.h"

namespace {

int usage() {
    std::cerr << "usage: tallyvale-build DESCRIPTION.json OUTDIR | tallyvale-build --generate N ACCOUNTS OUTDIR "
                 "[--orphan-half] [--random-links] [--shuffled-uids]\n";
    return 1;
}

int failWith(const std::string& message) {
    std::cerr << "tallyvale-build: " << message << "\n";
    return 1;
}

bool parseCount(const char* text, unsigned long max, unsigned* out) {
    char* end = nullptr;
    if (!text || !*text || *text == '-') return false;
    unsigned long v = std::strtoul(text, &end, 10);
    if (*end != '\0' || v > max) return false;
    *out = static_cast<unsigned>(v);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    if (argc >= 2 && std::string(argv[1]) == "--generate") {
        if (argc < 5) return usage();
        bool orphanHalf = false, randomLinks = false, shuffledUids = false;
        for (int i = 5; i < argc; ++i) {
            const std::string flag = argv[i];
            bool* option = flag == "--orphan-half"     ? &orphanHalf
                           : flag == "--random-links"  ? &randomLinks
                           : flag == "--shuffled-uids" ? &shuffledUids
                                                       : nullptr;
            if (!option) return usage();
            *option = true;
        }
        unsigned n = 0, accounts = 0;
        if (!parseCount(argv[2], 65535, &n)) return failWith("N must be a number from 0 to 65535");
        if (!parseCount(argv[3], 65535, &accounts) || accounts == 0)
            return failWith("ACCOUNTS must be a number from 1 to 65535");
        nlohmann::json description = tvbuild::generateDescription(n, accounts, orphanHalf, &error);
        if (description.is_null()) return failWith(error);
        tvbuild::rearrangeDescription(&description, randomLinks, shuffledUids);
        if (!tvbuild::buildAll(description, argv[4], &error)) return failWith(error);
        return 0;
    }
    if (argc != 3) return usage();
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) return failWith(std::string("cannot read ") + argv[1]);
    std::ostringstream text;
    text << in.rdbuf();
    if (!tvbuild::buildAllFromText(text.str(), argv[2], &error)) {
        // Keep the message on one line (parser messages are single-line already).
        for (char& c : error)
            if (c == '\n') c = ' ';
        return failWith(std::string(argv[1]) + ": " + error);
    }
    return 0;
}
