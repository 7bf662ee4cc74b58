/*
 * Hands a file's bytes from owner to owner, as a mapping or as a vector, releasing what the image
 * held before it takes anything new.
 */
#include "platform/file_image.h"

#include "platform/platform.h"

namespace platform {

FileImage& FileImage::operator=(FileImage&& other) noexcept {
    if (this != &other) {
        release();
        mapped = other.mapped;
        mappedSize = other.mappedSize;
        bytes = std::move(other.bytes);
        // Without this the source's destructor would unmap pages that now belong to this image.
        other.mapped = nullptr;
        other.mappedSize = 0;
    }
    return *this;
}

void FileImage::release() {
    if (mapped) platform::unmapFile(mapped, mappedSize);
    mapped = nullptr;
    mappedSize = 0;
    bytes.clear();
}

void FileImage::adoptMapping(const uint8_t* at, size_t size) {
    release();
    mapped = at;
    mappedSize = size;
}

void FileImage::take(std::vector<uint8_t>&& read) {
    release();
    bytes = std::move(read);
}

}  // namespace platform
