// The commands of stonehaven-text. Each takes the parsed command line, prints its
// result on standard output and returns the exit status; a failure is thrown as
// a CommandError (cli/cli_error.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace stonehaven::cli {

struct Options {
    std::string rom;           // the image (every command but encode and sample)
    std::string listing = "pointer";
    std::int64_t line = 0;     // 1-based, as the editor's "Line:" field
    std::string view = "text";
    std::optional<std::string> output;    // dump
    std::optional<std::string> text;      // apply, encode
    std::optional<std::string> text_file; // apply
    bool allow_overwrite = false;         // apply
    std::optional<std::string> address;   // tpt
    std::optional<std::string> sprite;    // tpt
    std::optional<std::string> movement;  // tpt
    std::string find;                     // search
    std::int64_t after = 0;               // search
    std::string path;                     // sample
    bool expanded = false;                // sample
};

int run_info(const Options& options);
int run_list(const Options& options);
int run_show(const Options& options);
int run_dump(const Options& options);
int run_search(const Options& options);

int run_apply(const Options& options);
int run_tpt(const Options& options);
int run_expand(const Options& options);

int run_encode(const Options& options);
int run_sample(const Options& options);

}  // namespace stonehaven::cli
