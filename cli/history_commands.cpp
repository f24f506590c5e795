// The write history of an image: history, undo, redo and recover. They work on
// any image that has a journal, recognised or not: an interrupted write may
// have left the title half-written.
#include <memory>
#include <string>

#include "cli/cli_error.h"
#include "cli/command_table.h"
#include "cli/json_output.h"
#include "cli/output.h"
#include "cli/rom_session.h"
#include "image/rom_image.h"

namespace stonehaven::cli {

namespace {

struct HistoryOptions {
    std::string rom;
    bool json = false;
};

int run_history(const HistoryOptions& options) {
    const auto image = open_image(options.rom, Access::kRead);
    const JournalContents& journal = image->history();
    Json groups = Json::array();
    if (!journal.exists) {
        print_error_line("stonehaven-text: " + cli::quoted(options.rom) + " has no write history");
        if (options.json) print_json(groups);
        return kExitOk;
    }
    for (const JournalGroupEntry& entry : journal.groups) {
        const JournalGroup& g = entry.group;
        std::string state = state_name(entry.state);
        if (entry.pending_turn == PendingTurn::kUndo) state += ", undo unfinished";
        if (entry.pending_turn == PendingTurn::kRedo) state += ", redo unfinished";
        if (options.json) {
            Json out;
            out["number"] = g.number;
            out["time"] = json_text(local_timestamp(g.time));
            out["what"] = json_text(g.what);
            out["bytes"] = g.bytes_written();
            out["state"] = json_text(state);
            groups.push_back(std::move(out));
        } else {
            print_line(std::to_string(g.number) + "\t" + local_timestamp(g.time) + "\t" + g.what + "\t" +
                       std::to_string(g.bytes_written()) + "\t" + state);
        }
    }
    if (options.json) print_json(groups);
    return kExitOk;
}

int turn(const HistoryOptions& options, bool undo) {
    const auto image = open_image(options.rom, Access::kWrite);
    const TurnOutcome outcome = undo ? image->undo() : image->redo();
    switch (outcome.status) {
    case TurnStatus::kDone:
        if (options.json) {
            Json out;
            out["message"] = json_text(outcome.message);
            print_json(out);
        } else {
            print_line(outcome.message);
        }
        return kExitOk;
    case TurnStatus::kNothing:
        print_error_line("stonehaven-text: " + outcome.message);
        return kExitRefused;
    case TurnStatus::kRefused:
        fail(kExitRefused, outcome.message);
    case TurnStatus::kFailed:
        break;
    }
    fail(kExitProblem, outcome.message);
}

int run_recover(const HistoryOptions& options) {
    RomImage::OpenResult opened = RomImage::open(options.rom, Access::kWrite);
    if (!opened.image) {
        // The same messages as every other command's.
        open_image(options.rom, Access::kWrite);
        fail(kExitProblem, opened.message);
    }
    if (options.json) {
        // What opening settled, one sentence each; none when there was nothing.
        Json messages = Json::array();
        for (const std::string& notice : opened.notices) messages.push_back(json_text(notice));
        Json out;
        out["messages"] = std::move(messages);
        print_json(out);
    } else if (opened.notices.empty()) {
        print_line("Nothing to recover.");
    } else {
        for (const std::string& notice : opened.notices) print_line(notice);
    }
    return kExitOk;
}

}  // namespace

void register_history_commands(CommandRegistry& registry) {
    {
        auto o = std::make_shared<HistoryOptions>();
        CLI::App* history = registry.add("history", "List the image's recorded writes, newest last",
                                         [o] { return run_history(*o); });
        add_rom_option(history, o->rom);
        add_json_option(history, o->json);
    }
    {
        auto o = std::make_shared<HistoryOptions>();
        CLI::App* undo = registry.add("undo", "Take back the last recorded write still in effect",
                                      [o] { return turn(*o, true); });
        add_rom_option(undo, o->rom);
        add_json_option(undo, o->json);
    }
    {
        auto o = std::make_shared<HistoryOptions>();
        CLI::App* redo = registry.add("redo", "Put back the last write undone", [o] { return turn(*o, false); });
        add_rom_option(redo, o->rom);
        add_json_option(redo, o->json);
    }
    {
        auto o = std::make_shared<HistoryOptions>();
        CLI::App* recover = registry.add("recover", "Settle a write that was interrupted, and do nothing else",
                                         [o] { return run_recover(*o); });
        add_rom_option(recover, o->rom);
        add_json_option(recover, o->json);
    }
}

}  // namespace stonehaven::cli
