/*
 * Reports broken fuzz checks and gives the fuzz targets their file helpers. A failed check goes to
 * the installed handler, or prints and aborts when there is none. The scratch directory is made on
 * the first Scratch::get(), which itself calls check, so a handler has to be set before that to
 * hear of a failure there.
 */
#include "fuzz_checks.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_targets.h"

namespace {

FuzzFailureHandler failureHandler = nullptr;

}  // namespace

void setFuzzFailureHandler(FuzzFailureHandler handler) { failureHandler = handler; }

namespace fuzz {

namespace fs = std::filesystem;

void check(bool holds, const char* what) {
    if (holds) return;
    if (failureHandler) {
        // The handler may return, so callers must still guard what they use after a failed check.
        failureHandler(what);
        return;
    }
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

Scratch& Scratch::get() {
    static Scratch scratch;
    return scratch;
}

Scratch::~Scratch() {
    std::error_code ignored;
    if (!dir.empty()) fs::remove_all(dir, ignored);
}

Scratch::Scratch() {
    const char* base = std::getenv("TALLYVALE_FUZZ_SCRATCH");
    if (!base || !*base) base = "/dev/shm";
    if (::access(base, W_OK | X_OK) != 0) {
        base = std::getenv("TMPDIR");
        if (!base || !*base) base = "/tmp";
    }
    std::string pattern = std::string(base) + "/tallyvale-fuzz-XXXXXX";
    // mkdtemp rewrites the X's in place, so it needs a writable, NUL-terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const char* made = ::mkdtemp(name.data());
    check(made != nullptr, "cannot create the scratch directory");
    if (made) dir = made;
}

FILE* devNull() {
    static FILE* sink = std::fopen("/dev/null", "w");
    return sink;
}

bool writeBytes(const std::string& path, const uint8_t* data, size_t size) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    bool ok = size == 0 || std::fwrite(data, 1, size, file) == size;
    // Buffered bytes may fail to reach the file only at fclose, so its result counts too.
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
    bool ok = std::ferror(file) == 0;
    std::fclose(file);
    return ok;
}

}  // namespace fuzz
