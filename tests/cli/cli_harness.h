// Runs the built stonehaven-text as a user would, through the shell, with its
// standard output and standard error captured to files.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/test_image.h"

namespace stonehaven::testing {

struct ToolRun {
    int exit_status = -1;  // 128 + signal number when a signal ended it
    std::string out;
    std::string err;
};

// Quoted for sh: every byte stays as it is.
inline std::string shell_quoted(std::string_view arg) {
    std::string quoted = "'";
    for (const char c : arg) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

inline std::string bytes_as_string(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

struct ToolCall {
    std::vector<std::string> args;
    std::filesystem::path cwd;      // the working directory (the test's directory by default)
    std::string prefix;             // shell words before the program, e.g. "ulimit -f 64;"
    std::string wrapper;            // a command the program runs under, e.g. "setpriv ..."
    std::string stdout_path;        // where standard output goes (a capture file by default)
    std::string stdin_path = "/dev/null";  // where standard input comes from
};

// Runs the tool in `dir` (which also holds the capture files).
inline ToolRun run_tool(const std::filesystem::path& dir, const ToolCall& call) {
    const auto out_path = dir / "tool-stdout.txt";
    const auto err_path = dir / "tool-stderr.txt";
    std::string command = "cd " + shell_quoted((call.cwd.empty() ? dir : call.cwd).string()) + " && " +
                          call.prefix + " " + call.wrapper + " " + shell_quoted(STONEHAVEN_TEXT_PATH);
    for (const std::string& arg : call.args) command += " " + shell_quoted(arg);
    command += " <" + shell_quoted(call.stdin_path);
    command += " >" + shell_quoted(call.stdout_path.empty() ? out_path.string() : call.stdout_path);
    command += " 2>" + shell_quoted(err_path.string());

    ToolRun run;
    const int status = std::system(command.c_str());
    if (status != -1 && WIFEXITED(status)) {
        run.exit_status = WEXITSTATUS(status);
    } else if (status != -1 && WIFSIGNALED(status)) {
        run.exit_status = 128 + WTERMSIG(status);
    }
    if (call.stdout_path.empty()) run.out = bytes_as_string(read_file_bytes(out_path));
    run.err = bytes_as_string(read_file_bytes(err_path));
    return run;
}

inline ToolRun run_tool(const std::filesystem::path& dir, std::vector<std::string> args) {
    return run_tool(dir, ToolCall{std::move(args), {}, {}, {}, {}});
}

}  // namespace stonehaven::testing
