// The bytes of a database file as read, owned for as long as it is open.
//
// A regular file is mapped read-only and private: the records are read in
// place from the system's file cache, with no copy and no fresh memory to
// clear, which is most of the cost of opening a large database. Anything that
// cannot be mapped (a pipe, a device, an empty file) is read into memory, as
// is every file on Windows. The system calls are in platform.h.
//
// A mapped file that another program shortens while it is open makes a read
// past its new end fault with SIGBUS; the tool's main catches that and stops
// with a message instead of crashing silently. One rewritten in place may show
// new bytes: every offset and length is therefore read once, when the file is
// opened, so that whatever the bytes become nothing reads outside them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace platform {

class FileImage {
public:
    FileImage() = default;
    FileImage(const FileImage&) = delete;
    FileImage& operator=(const FileImage&) = delete;
    FileImage(FileImage&& other) noexcept { *this = std::move(other); }
    FileImage& operator=(FileImage&& other) noexcept;
    ~FileImage() { release(); }

    // Takes a read-only mapping of size bytes made by platform::loadFile,
    // released with the image.
    void adoptMapping(const uint8_t* at, size_t size);
    // Takes bytes read into memory.
    void take(std::vector<uint8_t>&& read);
    bool isMapped() const { return mapped != nullptr; }

    const uint8_t* data() const { return mapped ? mapped : bytes.data(); }
    size_t size() const { return mapped ? mappedSize : bytes.size(); }

private:
    const uint8_t* mapped = nullptr;
    size_t mappedSize = 0;
    std::vector<uint8_t> bytes;

    void release();
};

}  // namespace platform
