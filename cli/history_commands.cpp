// The write history of an image: history, undo, redo and recover. They work on
// any image that has a journal, recognised or not: an interrupted write may
// have left the title half-written.
#include <string>

#include "cli/cli_error.h"
#include "cli/command_table.h"
#include "cli/json_output.h"
#include "cli/output.h"

namespace stonehaven::cli {

namespace {

using HistoryOptions = ImageJsonOptions;

// Only reads the journal and exits with kExitOk whether or not there is anything to list. The
// plain form prints each row as the loop reaches it, while --json gathers the rows and prints one
// array at the end.
int run_history(const HistoryOptions& options, RomSession& session) {
    const JournalContents& journal = session.document.history();
    Json groups = Json::array();
    // An image without a journal is no failure. The notice goes to standard error, so a script
    // reading standard output still gets valid JSON, the empty array.
    if (!journal.exists) {
        print_error_line("stonehaven-text: " + cli::quoted(options.image.rom) + " has no write history");
        if (options.json) print_json(groups);
        return kExitOk;
    }
    for (const JournalGroupEntry& entry : journal.groups) {
        const JournalGroup& g = entry.group;
        std::string state = state_name(entry.state);
        // A group whose undo or redo was begun but not finished keeps its state name and gains a
        // suffix, in both output forms.
        if (entry.pending_turn == PendingTurn::kUndo) state += ", undo unfinished";
        if (entry.pending_turn == PendingTurn::kRedo) state += ", redo unfinished";
        if (options.json) {
            Json out;
            out["number"] = g.number;
            // The journal's strings are 8-bit and go through json_text. Given to Json as they are,
            // bytes that are not UTF-8 would be replaced when the document is dumped.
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

// The shared body of undo and redo, which differ only in the document call they make. An outcome
// ends in a returned status or in a CommandError thrown by fail.
int turn(const HistoryOptions& options, RomSession& session, bool undo) {
    const TurnOutcome outcome = undo ? session.document.undo() : session.document.redo();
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
    // Having nothing to turn is reported and returned with the same status as a refusal, which is
    // thrown. Since fail throws, the refused case does not run on into the next.
    case TurnStatus::kNothing: print_error_line("stonehaven-text: " + outcome.message); return kExitRefused;
    case TurnStatus::kRefused: fail(kExitRefused, outcome.message);
    case TurnStatus::kFailed: break;
    }
    // Reached when the turn was tried and failed, and told apart from a refusal by kExitProblem.
    fail(kExitProblem, outcome.message);
}

int run_undo(const HistoryOptions& options, RomSession& session) { return turn(options, session, true); }
int run_redo(const HistoryOptions& options, RomSession& session) { return turn(options, session, false); }

// What opening settled, one sentence each; none when there was nothing.
int run_recover(const HistoryOptions& options, RomSession& session) {
    // The recovering is over by the time this runs, so only the session's notices are left to
    // print. With none, --json gives an empty "messages" array where the plain form prints a
    // sentence.
    if (options.json) {
        Json messages = Json::array();
        for (const std::string& notice : session.notices) messages.push_back(json_text(notice));
        Json out;
        out["messages"] = std::move(messages);
        print_json(out);
    } else if (session.notices.empty()) {
        print_line("Nothing to recover.");
    } else {
        for (const std::string& notice : session.notices) print_line(notice);
    }
    return kExitOk;
}

// Recover shares these flags with undo and redo, so it too is declared as a command that writes
// the image.
constexpr unsigned kTurns = kWritesImage | kAnyImage;

constexpr Command<HistoryOptions> kHistory{
    "history",  "List the image's recorded writes, newest last", kReadsImage | kAnyImage, declare_image_json, nullptr,
    run_history};
constexpr Command<HistoryOptions> kUndo{
    "undo", "Take back the last recorded write still in effect", kTurns, declare_image_json, nullptr, run_undo};
constexpr Command<HistoryOptions> kRedo{"redo",  "Put back the last write undone", kTurns, declare_image_json, nullptr,
                                        run_redo};
// kOwnNotices marks that run_recover prints the session's notices itself, as its result.
constexpr Command<HistoryOptions> kRecover{"recover",
                                           "Settle a write that was interrupted, and do nothing else",
                                           kTurns | kOwnNotices,
                                           declare_image_json,
                                           nullptr,
                                           run_recover};

}  // namespace

// Must run before the command line is parsed, as main does. The entries are constants with static
// storage, so a reference to one stays valid for the whole run.
void register_history_commands(CommandRegistry& registry) {
    registry.add(kHistory);
    registry.add(kUndo);
    registry.add(kRedo);
    registry.add(kRecover);
}

}  // namespace stonehaven::cli
