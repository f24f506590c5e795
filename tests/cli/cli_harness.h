// Runs the built stonehaven-text as a user would, through the shell, with its
// standard output and standard error captured to files. On Windows, where
// there is no sh, the program is started directly with its standard handles
// on those files, and its command line (UTF-8 here, as every file name and
// argument of the tests) as UTF-16, as a Windows shell passes it; a call that
// needs the shell (a prefix or a wrapper) is a test failure there, and the
// tests that make one are skipped on Windows.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/test_image.h"
#include "platform/utf16.h"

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

inline std::string bytes_as_string(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

struct ToolCall {
    std::vector<std::string> args;
    std::filesystem::path cwd;             // the working directory (the test's directory by default)
    std::string prefix;                    // shell words before the program, e.g. "ulimit -f 64;"
    std::string wrapper;                   // a command the program runs under, e.g. "setpriv ..."
    std::string stdout_path;               // where standard output goes (a capture file by default)
    std::string stdin_path = kNullDevice;  // where standard input comes from

#ifdef _WIN32
    // The whole command line as Windows hands it over, in place of the program
    // and `args`: for what UTF-8 cannot spell, such as half a surrogate pair.
    std::wstring command_line{};

    static constexpr const char* kNullDevice = "NUL";
#else
    static constexpr const char* kNullDevice = "/dev/null";
#endif
};

#ifdef _WIN32
// One argument quoted as the C runtime's command-line parser reads it back.
inline std::string windows_quoted(std::string_view arg) {
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(arg);
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote escaped.
        quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, '\\');
    return quoted + "\"";
}

// UTF-8 as UTF-16; a text that is not UTF-8 is a test failure.
inline std::wstring wide_text(std::string_view utf8) {
    const std::optional<std::u16string> units = platform::utf16_from_utf8(utf8);
    if (!units) {
        ADD_FAILURE() << "not UTF-8, so no Windows program can be given it: " << utf8;
        return {};
    }
    return std::wstring(units->begin(), units->end());
}

// A handle on `path` that a child process inherits, for reading or writing.
inline HANDLE inherited_handle(const std::string& path, bool write) {
    SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return ::CreateFileW(wide_text(path).c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &security,
                         write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The command line that starts the tool with `args`, each UTF-8.
inline std::wstring tool_command_line(const std::vector<std::string>& args) {
    std::string command_line = windows_quoted(STONEHAVEN_TEXT_PATH);
    for (const std::string& arg : args) command_line += " " + windows_quoted(arg);
    return wide_text(command_line);
}

// Starts the program with its command line and standard handles and waits
// for it: its exit code, or -1 when it could not be started.
inline int run_program(const std::filesystem::path& cwd, std::wstring command_line, const std::string& stdin_path,
                       const std::string& stdout_path, const std::string& stderr_path) {
    HANDLE in = inherited_handle(stdin_path, false);
    HANDLE out = inherited_handle(stdout_path, true);
    HANDLE err = inherited_handle(stderr_path, true);
    int status = -1;
    if (in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE) {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = in;
        startup.hStdOutput = out;
        startup.hStdError = err;
        PROCESS_INFORMATION process{};
        const std::wstring folder = cwd.wstring();
        if (::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, folder.c_str(), &startup,
                             &process)) {
            ::WaitForSingleObject(process.hProcess, INFINITE);
            DWORD code = 0;
            if (::GetExitCodeProcess(process.hProcess, &code)) status = static_cast<int>(code);
            ::CloseHandle(process.hThread);
            ::CloseHandle(process.hProcess);
        }
    }
    for (HANDLE h : {in, out, err}) {
        if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    }
    return status;
}
#endif

// Runs the tool in `dir` (which also holds the capture files).
inline ToolRun run_tool(const std::filesystem::path& dir, const ToolCall& call) {
    const auto out_path = dir / "tool-stdout.txt";
    const auto err_path = dir / "tool-stderr.txt";
    ToolRun run;
#ifdef _WIN32
    if (!call.prefix.empty() || !call.wrapper.empty()) {
        ADD_FAILURE() << "this call needs sh, which Windows does not have: " << call.prefix << " " << call.wrapper;
        return run;
    }
    run.exit_status = run_program(
        call.cwd.empty() ? dir : call.cwd, call.command_line.empty() ? tool_command_line(call.args) : call.command_line,
        call.stdin_path, call.stdout_path.empty() ? out_path.string() : call.stdout_path, err_path.string());
#else
    std::string command = "cd " + shell_quoted((call.cwd.empty() ? dir : call.cwd).string()) + " && " + call.prefix +
                          " " + call.wrapper + " " + shell_quoted(STONEHAVEN_TEXT_PATH);
    for (const std::string& arg : call.args) command += " " + shell_quoted(arg);
    command += " <" + shell_quoted(call.stdin_path);
    command += " >" + shell_quoted(call.stdout_path.empty() ? out_path.string() : call.stdout_path);
    command += " 2>" + shell_quoted(err_path.string());

    const int status = std::system(command.c_str());
    if (status != -1 && WIFEXITED(status)) {
        run.exit_status = WEXITSTATUS(status);
    } else if (status != -1 && WIFSIGNALED(status)) {
        run.exit_status = 128 + WTERMSIG(status);
    }
#endif
    if (call.stdout_path.empty()) run.out = bytes_as_string(read_file_bytes(out_path));
    run.err = bytes_as_string(read_file_bytes(err_path));
    return run;
}

inline ToolRun run_tool(const std::filesystem::path& dir, std::vector<std::string> args) {
    return run_tool(dir, ToolCall{std::move(args), {}, {}, {}, {}});
}

}  // namespace stonehaven::testing
