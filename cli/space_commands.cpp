// The commands about the expanded area's space: free, the map's summary.
#include <nlohmann/json.hpp>

#include <string>

#include "cli/cli_error.h"
#include "cli/command_table.h"
#include "cli/output.h"

namespace stonehaven::cli {

namespace {

struct FreeOptions {
    ImageArguments image;
    bool json = false;
};

void declare_free(CLI::App& command, FreeOptions& o) {
    add_rom_option(command, o.image);
    command.add_flag("--json", o.json, "Print the summary as JSON");
}

// Takes a 0-based index into the expanded area, not a bank number: index 0 gives the name of
// kFirstExpandedBank, index 1 the bank after it. The text is in upper-case hex with at least two
// digits.
std::string bank_name(std::int32_t bank) {
    char text[8];
    std::snprintf(text, sizeof text, "$%02X", static_cast<unsigned>(kFirstExpandedBank + bank));
    return text;
}

int run_free(const FreeOptions& options, RomSession& session) {
    RomDocument& document = session.document;
    const std::string& rom = options.image.rom;
    // An image that is not expanded is refused before the map is asked for, and the message names
    // the command that expands it.
    if (!document.expanded()) {
        fail(kExitRefused, "the ROM " + cli::quoted(rom) +
                               " is not expanded, so it has no free space; expand it first: stonehaven-text expand " +
                               cli::quoted(rom));
    }
    // The map is taken once, and both the JSON and the plain report are printed from it, so the
    // two forms show the same figures.
    const FreeSpaceMap map = document.free_space_map();

    if (options.json) {
        // The ordered type prints the keys in the order they are added here, where the plain json
        // type would sort them by name.
        nlohmann::ordered_json out;
        out["blocks_free"] = map.free_blocks;
        out["blocks_in_use"] = map.in_use_blocks();
        out["blocks_with_text"] = map.text_blocks;
        out["blocks_other_used"] = map.used_blocks;
        out["free_bytes"] = map.free_bytes;
        // With no free run the address is an empty string, so the key is present either way and a
        // reader can tell the case by it.
        out["largest_free_run"] = {
            {"bytes", map.largest_run_bytes()},
            {"address", map.largest_run_blocks > 0 ? format_bank_address(map.largest_run_address) : std::string()}};
        nlohmann::ordered_json banks = nlohmann::ordered_json::array();
        for (std::int32_t b = 0; b < kExpandedBankCount; ++b) {
            // The inner braces hold two key and value pairs, which the library turns into one
            // object per bank.
            banks.push_back({{"bank", bank_name(b)}, {"blocks_free", map.bank_free[std::size_t(b)]}});
        }
        out["banks"] = std::move(banks);
        print_line(out.dump(2));
        return kExitOk;
    }

    print_line("blocks free: " + std::to_string(map.free_blocks) + " of " + std::to_string(kExpandedBlockCount));
    print_line("blocks in use: " + std::to_string(map.in_use_blocks()) + " (" + std::to_string(map.text_blocks) +
               " with pointed-at texts, " + std::to_string(map.used_blocks) + " other)");
    print_line("free bytes: " + std::to_string(map.free_bytes));
    // The run's address has a meaning only when the run has blocks, so it is not formatted
    // otherwise.
    if (map.largest_run_blocks > 0) {
        print_line("largest free run: " + std::to_string(map.largest_run_bytes()) + " bytes at " +
                   format_bank_address(map.largest_run_address));
    } else {
        print_line("largest free run: none");
    }
    for (std::int32_t b = 0; b < kExpandedBankCount; ++b) {
        print_line("bank " + bank_name(b) + ": " + std::to_string(map.bank_free[std::size_t(b)]) + " of " +
                   std::to_string(kBlocksPerBank) + " blocks free");
    }
    return kExitOk;
}

// The null entry stands where other commands name their check function; free has no options to
// check before it runs.
constexpr Command<FreeOptions> kFree{"free",
                                     "Show the free space of the expanded area: blocks, bytes, runs, banks",
                                     kReadsImage | kDictionary,
                                     declare_free,
                                     nullptr,
                                     run_free};

}  // namespace

void register_space_commands(CommandRegistry& registry) { registry.add(kFree); }

}  // namespace stonehaven::cli
