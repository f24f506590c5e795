// An open stdio stream that closes itself, and opening a file into one.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace stonehaven {

// Owns one stdio stream and closes it when it goes.
struct FileCloser {
    void operator()(std::FILE* file) const noexcept {
        if (file != nullptr) std::fclose(file);
    }
};
using RomHandle = std::unique_ptr<std::FILE, FileCloser>;

// Opens a ROM file with the given stdio mode ("rb+" to edit in place, "rb" to only
// read). On failure returns null and, when error is given, stores errno there.
RomHandle open_rom(const std::string& path, const char* mode, int* error = nullptr);

}  // namespace stonehaven
