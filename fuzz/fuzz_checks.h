// What the fuzz targets' bodies share: the check that reports a broken rule,
// the process's scratch directory, and whole files written and read back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace fuzz {

// Reports a broken check through the failure handler (fuzz_targets.h) unless
// it holds.
void check(bool holds, const char* what);

// A private scratch directory for the process, removed at exit. It lies in
// $TALLYVALE_FUZZ_SCRATCH when that is set, else in /dev/shm when that is
// usable (the many small files then cost no disk I/O), else in $TMPDIR. A
// process killed mid-run leaves its directory behind; run-fuzzers.sh gives
// every run a base of its own and removes it.
class Scratch {
public:
    static Scratch& get();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    std::string file(const char* name) const { return dir + "/" + name; }

private:
    Scratch();

    std::string dir;
};

// A stream that discards what is written to it.
FILE* devNull();

bool writeBytes(const std::string& path, const uint8_t* data, size_t size);
bool readBytes(const std::string& path, std::vector<uint8_t>* out);

inline uint16_t be16At(const uint8_t* p) { return uint16_t((unsigned(p[0]) << 8) | unsigned(p[1])); }

}  // namespace fuzz
