#include "prc/file_image.h"

#include <sys/mman.h>

namespace prc {

FileImage& FileImage::operator=(FileImage&& other) noexcept {
    if (this != &other) {
        release();
        mapped = other.mapped;
        mappedSize = other.mappedSize;
        bytes = std::move(other.bytes);
        other.mapped = nullptr;
        other.mappedSize = 0;
    }
    return *this;
}

void FileImage::release() {
    if (mapped) ::munmap(const_cast<uint8_t*>(mapped), mappedSize);
    mapped = nullptr;
    mappedSize = 0;
    bytes.clear();
}

bool FileImage::map(int fd, size_t size) {
    release();
    if (size == 0) return false;
    // MAP_POPULATE fills the page tables in one go rather than one page fault
    // at a time as the records are read.
    void* at = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (at == MAP_FAILED) return false;
    mapped = static_cast<const uint8_t*>(at);
    mappedSize = size;
    return true;
}

void FileImage::makePrivate() {
    if (!mapped) return;
    std::vector<uint8_t> copy(mapped, mapped + mappedSize);
    take(std::move(copy));
}

void FileImage::take(std::vector<uint8_t>&& read) {
    release();
    bytes = std::move(read);
}

}  // namespace prc
