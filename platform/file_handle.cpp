/*
 * Opens a stdio stream through the platform layer, clearing errno first so a reported error is
 * this open's.
 */
#include "platform/file_handle.h"

#include <cerrno>

#include "platform/platform_file.h"

namespace stonehaven {

RomHandle open_rom(const std::string& path, const char* mode, int* error) {
    errno = 0;
    RomHandle file(platform::open_stream(path, mode));
    if (!file && error != nullptr) *error = errno;
    return file;
}

}  // namespace stonehaven
