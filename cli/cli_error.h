// How a command of stonehaven-text fails: an exit status and the message for
// standard error. Commands throw a CommandError; main() prints it and exits.
#pragma once

#include <string>
#include <string_view>

namespace stonehaven::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitRefused = 1;  // a rule of the editor refuses
inline constexpr int kExitProblem = 2;  // usage and file problems

struct CommandError {
    int exit_status;
    std::string message;  // one or more lines, without the final line break
};

// The tool's own messages, introduced by the program's name.
[[noreturn]] inline void fail(int exit_status, std::string_view message) {
    throw CommandError{exit_status, "stonehaven-text: " + std::string(message)};
}

// One of the system's own message texts, exactly as the editor shows it.
[[noreturn]] inline void refuse(int exit_status, std::string_view system_text) {
    throw CommandError{exit_status, std::string(system_text)};
}

}  // namespace stonehaven::cli
