// The write history from the command line: history, undo, redo and recover,
// and crash safety for real: every writing command killed at each of its write
// and sync system calls in turn leaves, after recovery, either the image
// before the command or the image after it, and nothing else.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_harness.h"
#include "image/write_journal.h"
#include "rom/rom_file.h"
#include "sample/sample_image.h"
#include "tool_fixture.h"

namespace stonehaven::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A file's whole content, "" when there is none.
std::string journal_of_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class HistoryCliTest : public ToolTest {
public:
    void SetUp() override {
        ToolTest::SetUp();
        rom_ = dir_ / "game.smc";
        ASSERT_TRUE(sample::write_image(rom_.string(), sample_bytes()));
    }
    std::string rom() const { return rom_.string(); }
    Bytes bytes() const { return read_file_bytes(rom_); }
    // Line 2 applied, and the write's end never reached the journal.
    void interrupted_apply() {
        ASSERT_EQ(run({"apply", rom(), "--line", "2", "--text", "Hi[02]"}).exit_status, 0);
        const fs::path journal = journal_path_of(rom());
        std::ifstream in(journal, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        text.resize(text.find("done 1"));
        std::ofstream(journal, std::ios::binary | std::ios::trunc) << text;
    }

protected:
    fs::path rom_;
};

TEST_F(HistoryCliTest, HistoryUndoAndRedoAcrossRuns) {
    ASSERT_EQ(run({"apply", rom(), "--line", "2", "--text", "Hi[02]"}).exit_status, 0);
    const Bytes after_apply = bytes();
    ASSERT_EQ(run({"tpt", rom(), "--line", "3", "--sprite", "9"}).exit_status, 0);
    ASSERT_EQ(run({"expand", rom()}).exit_status, 0);
    const Bytes final_image = bytes();

    ToolRun history = run({"history", rom()});
    ASSERT_EQ(history.exit_status, 0) << history.err;
    std::vector<std::string> lines;
    for (std::size_t at = 0, next; at < history.out.size(); at = next + 1) {
        next = history.out.find('\n', at);
        lines.push_back(history.out.substr(at, next - at));
    }
    ASSERT_EQ(lines.size(), 3u) << history.out;
    EXPECT_TRUE(lines[0].starts_with("1\t")) << lines[0];
    EXPECT_NE(lines[0].find("\tapply line 2 of the pointer table\t"), std::string::npos) << lines[0];
    EXPECT_TRUE(lines[0].ends_with("\tdone")) << lines[0];
    EXPECT_NE(lines[2].find("\texpand to 4 MB\t1048576\tdone"), std::string::npos) << lines[2];

    ToolRun undo = run({"undo", rom()});
    EXPECT_EQ(undo.exit_status, 0);
    EXPECT_EQ(undo.out, "Undid write 3, expand to 4 MB.\n");
    EXPECT_EQ(bytes().size(), sample_bytes().size());
    EXPECT_EQ(run({"undo", rom()}).exit_status, 0);
    EXPECT_EQ(bytes(), after_apply);
    EXPECT_EQ(run({"undo", rom()}).exit_status, 0);
    EXPECT_EQ(bytes(), sample_bytes());
    ToolRun nothing = run({"undo", rom()});
    EXPECT_EQ(nothing.exit_status, 1);
    EXPECT_NE(nothing.err.find("Nothing to undo."), std::string::npos);

    for (int i = 0; i < 3; ++i) ASSERT_EQ(run({"redo", rom()}).exit_status, 0);
    EXPECT_EQ(bytes(), final_image);
    EXPECT_EQ(run({"redo", rom()}).exit_status, 1);
    history = run({"history", rom()});
    EXPECT_EQ(history.out.find("undone"), std::string::npos) << history.out;
}

TEST_F(HistoryCliTest, RefusalsWriteNothing) {
    ASSERT_EQ(run({"apply", rom(), "--line", "2", "--text", "Hi[02]"}).exit_status, 0);
    const Bytes after = bytes();
    const fs::path journal = journal_path_of(rom());

    // A second writer while the image is in use.
    {
#ifndef _WIN32
        const std::string held = "exec 9<" + shell_quoted(rom()) + "; flock -x 9;";
        const ToolRun r = run_tool(dir_, ToolCall{{"undo", rom()}, {}, held, {}, {}});
#else
        // No flock in a shell here: this process holds the image instead.
        RomImage::OpenResult holder = RomImage::open(rom(), ImageAccess::kWrite);
        ASSERT_NE(holder.image, nullptr) << holder.message;
        const ToolRun r = run({"undo", rom()});
#endif
        EXPECT_EQ(r.exit_status, 2);
        EXPECT_NE(r.err.find("is in use"), std::string::npos) << r.err;
        EXPECT_EQ(bytes(), after);
    }
    // The image changed behind the journal's back: undo does not reach across it.
    {
        Bytes changed = after;
        changed[0x200] ^= 0xFF;
        ASSERT_TRUE(sample::write_image(rom(), changed));
        const ToolRun r = run({"undo", rom()});
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_NE(r.err.find("changed outside its write history"), std::string::npos) << r.err;
        EXPECT_EQ(bytes(), changed);
    }
    // A journal that cannot be written: the write is refused and names the way out.
    {
        ASSERT_TRUE(sample::write_image(rom(), sample_bytes()));
#ifndef _WIN32
        fs::remove(journal);
        fs::create_symlink("/dev/full", journal);
        ToolRun r = run({"apply", rom(), "--line", "2", "--text", "Hi[02]"});
        EXPECT_EQ(r.exit_status, 2);
        EXPECT_NE(r.err.find("--no-journal"), std::string::npos) << r.err;
        EXPECT_EQ(bytes(), sample_bytes());
        r = run({"apply", rom(), "--line", "2", "--text", "Hi[02]", "--no-journal"});
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(bytes(), after);
        fs::remove(journal);
#else
        // No device that takes no data to point the journal at.
        fs::remove(journal);
#endif
    }
    // A damaged journal: moved aside with a warning, nothing undone wrongly.
    {
        ASSERT_TRUE(sample::write_image(rom(), sample_bytes()));
        ASSERT_EQ(run({"apply", rom(), "--line", "2", "--text", "Hi[02]"}).exit_status, 0);
        std::ofstream(journal, std::ios::app) << "range 1 offset=200 before=00 after=FF *00000000\n";
        const ToolRun r = run({"undo", rom()});
        EXPECT_NE(r.err.find("damaged"), std::string::npos) << r.err;
        EXPECT_TRUE(fs::exists(damaged_path_of(journal.string())));
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(bytes(), sample_bytes());
    }
}

// One damaged record in the middle of the history: the history is said to be
// damaged, and where; the records before the damage stay undoable, and those
// from it on are moved aside, as a damaged tail is. The image is not taken for
// one changed outside its history.
TEST_F(HistoryCliTest, ADamagedRecordInTheMiddleKeepsTheRecordsBeforeIt) {
    const std::vector<std::string> writes[] = {
        {"apply", rom(), "--line", "2", "--text", "Hi[02]"},
        {"tpt", rom(), "--line", "3", "--sprite", "9"},
        {"apply", rom(), "--line", "4", "--text", "Yo[02]"},
    };
    const fs::path journal = journal_path_of(rom());
    const struct {
        const char* name;
        const char* damaged;  // the start of the line damaged
        const char* undone;   // what undo then takes back
        std::size_t more;     // the writes undo takes back after it
    } cases[] = {
        {"a range of the second write", "range 2 ", "Undid write 1, apply line 2 of the pointer table.", 0},
        {"the second write's end", "done 2", "Undid write 2, TPT record at $F8BB4.", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(sample::write_image(rom(), sample_bytes()));
        fs::remove(journal);
        fs::remove(damaged_path_of(journal.string()));
        for (const auto& args : writes) ASSERT_EQ(run(args).exit_status, 0);
        const Bytes after_all = bytes();
        std::string text = journal_of_file(journal);
        const std::size_t at = text.find(std::string("\n") + c.damaged) + 1;
        text[at + 1] ^= 0x01;  // its checksum no longer holds
        std::ofstream(journal, std::ios::binary | std::ios::trunc) << text;
        const std::size_t damaged_line =
            static_cast<std::size_t>(std::count(text.begin(), text.begin() + at, '\n')) + 1;

        const ToolRun r = run({"undo", rom()});
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_NE(r.err.find("is damaged (line " + std::to_string(damaged_line) + ": checksum does not match)"),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("undo still reaches them"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("changed outside"), std::string::npos) << r.err;
        EXPECT_NE(r.out.find(c.undone), std::string::npos) << r.out;
        EXPECT_NE(bytes(), after_all);
        // The lines from the damaged record on are aside, the damaged one first of them or in them.
        const std::string aside = journal_of_file(damaged_path_of(journal.string()));
        EXPECT_NE(aside.find(text.substr(at, text.find('\n', at) - at)), std::string::npos) << aside;
        EXPECT_TRUE(text.ends_with(aside)) << aside;

        // Undo goes on back to the sample, but for the writes whose records went aside.
        for (std::size_t n = 0; n < c.more; ++n) ASSERT_EQ(run({"undo", rom()}).exit_status, 0);
        const ToolRun nothing = run({"undo", rom()});
        EXPECT_EQ(nothing.exit_status, 1) << nothing.err;
        EXPECT_EQ(nothing.err.find("changed outside"), std::string::npos) << nothing.err;
        const ToolRun history = run({"history", rom()});
        EXPECT_EQ(history.err.find("damaged"), std::string::npos) << history.err;
    }
}

// A folder where the journal cannot be made: the write is refused before the
// image is touched, and --no-journal writes it. As root, the tool runs without
// the capability that overrides file permissions.
TEST_F(HistoryCliTest, AReadOnlyFolderRefusesTheWriteUntilTheJournalIsOff) {
#ifdef _WIN32
    GTEST_SKIP() << "takes the permission override away with setpriv; Linux only";
#else
    const fs::path folder = dir_ / "read-only";
    fs::create_directory(folder);
    const fs::path image = folder / "game.smc";
    fs::copy_file(rom_, image);
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    struct Restore {
        fs::path folder;
        ~Restore() { fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add); }
    } restore{folder};
    const std::string wrapper = ::geteuid() == 0 ? "setpriv --bounding-set=-dac_override" : "";
    const ToolRun probe =
        run_tool(dir_, ToolCall{{"info", image.string()},
                                {},
                                wrapper + " sh -c 'test ! -w \"$0\" && test -w \"$1\"' " +
                                    shell_quoted(folder.string()) + " " + shell_quoted(image.string()) + " &&",
                                {},
                                {}});
    if (probe.exit_status != 0) GTEST_SKIP() << "cannot make a read-only folder here: " << probe.err;

    const std::vector<std::string> apply = {"apply", image.string(), "--line", "2", "--text", "Hi[02]"};
    const ToolRun refused = run_tool(dir_, ToolCall{apply, {}, {}, wrapper, {}});
    EXPECT_EQ(refused.exit_status, 2) << refused.err;
    EXPECT_NE(refused.err.find("cannot keep the write history"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("--no-journal"), std::string::npos) << refused.err;
    EXPECT_EQ(read_file_bytes(image), sample_bytes());
    EXPECT_FALSE(fs::exists(journal_path_of(image.string())));

    std::vector<std::string> without = apply;
    without.push_back("--no-journal");
    const ToolRun written = run_tool(dir_, ToolCall{without, {}, {}, wrapper, {}});
    EXPECT_EQ(written.exit_status, 0) << written.err;
    EXPECT_NE(read_file_bytes(image), sample_bytes());
#endif
}

// A journal that is there but cannot be read is not a new one: writes with the
// history on, undo and redo are refused with the reason, nothing is appended
// to it, and --no-journal still writes. As root, the tool runs without the
// capability that overrides file permissions.
TEST_F(HistoryCliTest, AnUnreadableJournalRefusesWritesAndTurns) {
#ifdef _WIN32
    GTEST_SKIP() << "takes the permission override away with setpriv; Linux only";
#else
    ASSERT_EQ(run({"apply", rom(), "--line", "2", "--text", "Hi[02]"}).exit_status, 0);
    const Bytes after = bytes();
    const fs::path journal = journal_path_of(rom());
    const std::string history = journal_of_file(journal);
    fs::permissions(journal, fs::perms::owner_write);
    struct Restore {
        fs::path journal;
        ~Restore() { fs::permissions(journal, fs::perms::owner_read | fs::perms::owner_write); }
    } restore{journal};
    const std::string wrapper = ::geteuid() == 0 ? "setpriv --bounding-set=-dac_override,-dac_read_search" : "";
    const ToolRun probe =
        run_tool(dir_, ToolCall{{"info", rom()},
                                {},
                                wrapper + " sh -c 'test ! -r \"$0\"' " + shell_quoted(journal.string()) + " &&",
                                {},
                                {}});
    if (probe.exit_status != 0) GTEST_SKIP() << "cannot make an unreadable file here: " << probe.err;

    const std::vector<std::string> refused_calls[] = {
        {"apply", rom(), "--line", "3", "--text", "Yo[02]"},
        {"tpt", rom(), "--line", "3", "--sprite", "9"},
        {"expand", rom()},
        {"undo", rom()},
        {"redo", rom()},
    };
    for (const std::vector<std::string>& args : refused_calls) {
        SCOPED_TRACE(args[0]);
        const ToolRun r = run_tool(dir_, ToolCall{args, {}, {}, wrapper, {}});
        EXPECT_EQ(r.exit_status, 2) << r.err;
        EXPECT_NE(r.err.find("could not be read"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(std::strerror(EACCES)), std::string::npos) << r.err;
        EXPECT_EQ(bytes(), after);
    }
    EXPECT_EQ(journal_of_file(journal), history);

    const ToolRun written = run_tool(
        dir_, ToolCall{{"apply", rom(), "--line", "3", "--text", "Yo[02]", "--no-journal"}, {}, {}, wrapper, {}});
    EXPECT_EQ(written.exit_status, 0) << written.err;
    EXPECT_NE(bytes(), after);
    EXPECT_EQ(journal_of_file(journal), history);
#endif
}

// A reader that finds a write unsettled, or the history cut short, while
// another process holds the image sees a write in progress: it says so, and
// does not call it interrupted.
TEST_F(HistoryCliTest, AReaderDuringAWriteSaysAWriteIsInProgress) {
#ifdef _WIN32
    GTEST_SKIP() << "holds the image with flock from sh; Linux only";
#else
    const std::string held = "exec 9<" + shell_quoted(rom()) + "; flock -x 9;";
    const fs::path journal = journal_path_of(rom());
    const struct {
        const char* name;
        std::function<void()> make;
    } cases[] = {
        {"unsettled write", [&] { interrupted_apply(); }},
        {"history cut short",
         [&] {
             ASSERT_EQ(run({"apply", rom(), "--line", "2", "--text", "Hi[02]"}).exit_status, 0);
             std::ofstream(journal, std::ios::binary | std::ios::app) << "group 2 time=";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(sample::write_image(rom(), sample_bytes()));
        fs::remove(journal);
        c.make();
        const std::string journal_before = journal_of_file(journal);
        for (const char* command : {"history", "info"}) {
            const ToolRun r = run_tool(dir_, ToolCall{{command, rom()}, {}, held, {}, {}});
            EXPECT_EQ(r.exit_status, 0) << r.err;
            EXPECT_NE(r.err.find("is in progress"), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("interrupted"), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("damaged"), std::string::npos) << r.err;
        }
        EXPECT_EQ(journal_of_file(journal), journal_before);
        // Once the image is free, the reader tells the interruption as it is.
        const ToolRun alone = run({"history", rom()});
        EXPECT_EQ(alone.err.find("is in progress"), std::string::npos) << alone.err;
    }
#endif
}

TEST_F(HistoryCliTest, RecoverInJson) {
    interrupted_apply();
    ToolRun r = run({"recover", rom(), "--json"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(nlohmann::json::parse(r.out),
              nlohmann::json::parse(
                  R"({"messages": ["The interrupted write \"apply line 2 of the pointer table\" was completed."]})"));
    r = run({"recover", rom(), "--json"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(nlohmann::json::parse(r.out), nlohmann::json::parse(R"({"messages": []})"));
}

TEST_F(HistoryCliTest, RecoverSaysWhatItDid) {
    ToolRun r = run({"recover", rom()});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "Nothing to recover.\n");
    interrupted_apply();
    const Bytes after = bytes();
    r = run({"history", rom()});
    EXPECT_NE(r.out.find("\tunfinished"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("interrupted"), std::string::npos) << r.err;
    r = run({"recover", rom()});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "The interrupted write \"apply line 2 of the pointer table\" was completed.\n");
    EXPECT_EQ(bytes(), after);
}

// ---------------------------------------------------------------------------
// Crash safety

#ifndef _WIN32
bool have_strace() { return std::system("strace -V >/dev/null 2>&1") == 0; }

// strace with its options, for a tool run that is to end on its own: the leak
// check of the sanitizer build cannot run under ptrace, and is left out there.
std::string strace_command(const std::string& options) {
    return "env ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 strace -f -o /dev/null " + options;
}
#endif

struct CrashCase {
    const char* name;
    std::function<void(HistoryCliTest&)> prepare;  // brings the image to its "before" state
    std::vector<std::string> args;                 // ROM is inserted before the word at rom_at
    std::size_t rom_at = 1;
    friend void PrintTo(const CrashCase& c, std::ostream* os) { *os << c.name; }

    std::vector<std::string> args_for(const fs::path& image) const {
        std::vector<std::string> with = args;
        with.insert(with.begin() + static_cast<std::ptrdiff_t>(rom_at), image.string());
        return with;
    }
};

// The write history of an image as its file holds it, "" when there is none.
std::string journal_of(const fs::path& image) { return journal_of_file(journal_path_of(image.string())); }

#ifndef _WIN32
// Makes `image` hold `bytes` again, with `journal` as its write history.
void reset_image(const fs::path& image, const Bytes& bytes, const std::string& journal) {
    ASSERT_TRUE(sample::write_image(image.string(), bytes));
    fs::remove(journal_path_of(image.string()));
    if (!journal.empty()) std::ofstream(journal_path_of(image.string()), std::ios::binary) << journal;
}
#endif

class CrashTest : public HistoryCliTest, public ::testing::WithParamInterface<CrashCase> {
protected:
    // The image before the command (as its case prepares it, with its write
    // history) and after an uninterrupted run of it.
    struct States {
        Bytes before;
        std::string journal_before;
        Bytes after;
    };
    States run_uninterrupted(const CrashCase& c) {
        c.prepare(*this);
        States states{bytes(), journal_of(rom_), {}};
        EXPECT_EQ(run(c.args_for(rom_)).exit_status, 0);
        states.after = bytes();
        return states;
    }
};

TEST_P(CrashTest, KilledAtEveryWriteTheImageIsBeforeOrAfter) {
#ifdef _WIN32
    GTEST_SKIP() << "kills the tool at each write, fsync and ftruncate with strace; Linux only";
#else
    if (!have_strace()) GTEST_SKIP() << "strace is not installed";
    const CrashCase& c = GetParam();
    const fs::path work = dir_ / "work.smc";
    const auto [before, journal_before, after] = run_uninterrupted(c);
    ASSERT_NE(before, after);

    for (const char* call : {"write", "fsync", "ftruncate"}) {
        for (int n = 1;; ++n) {
            SCOPED_TRACE(std::string(call) + " " + std::to_string(n));
            reset_image(work, before, journal_before);
            const std::string wrapper = std::string("strace -f -o /dev/null -e trace=") + call + " -e inject=" + call +
                                        ":signal=KILL:when=" + std::to_string(n);
            const ToolRun killed = run_tool(dir_, ToolCall{c.args_for(work), {}, {}, wrapper, {}});
            const ToolRun recovered = run({"recover", work.string()});
            ASSERT_EQ(recovered.exit_status, 0) << recovered.err;
            const Bytes now = read_file_bytes(work);
            EXPECT_TRUE(now == before || now == after) << "neither before nor after; " << recovered.out;
            // The journal reads cleanly afterwards, and the history goes on:
            // nothing but the command touched the image, so no change outside
            // the history is recorded.
            const ToolRun history = run({"history", work.string()});
            EXPECT_EQ(history.exit_status, 0);
            EXPECT_EQ(history.err.find("damaged"), std::string::npos) << history.err;
            EXPECT_EQ(journal_of(work).find("\ngap "), std::string::npos) << journal_of(work);
            if (killed.exit_status != 128 + 9) break;  // the run got past its last such call
            ASSERT_LT(n, 400);
        }
    }
#endif
}

void nothing(HistoryCliTest&) {}

void expanded(HistoryCliTest& t) {
    ASSERT_EQ(run_tool(fs::path(t.rom()).parent_path(), {"expand", t.rom(), "--no-journal"}).exit_status, 0);
}

std::string grown_text() { return std::string(300, 'A') + "[02]"; }

#ifdef STONEHAVEN_HAVE_PO
// fr.po beside the image: its pointer listing with the first two messages translated.
void translation_file(HistoryCliTest& t) {
    const fs::path dir = fs::path(t.rom()).parent_path();
    ASSERT_EQ(run_tool(dir, {"export", t.rom(), "--output", (dir / "fr.po").string()}).exit_status, 0);
    std::ifstream in(dir / "fr.po", std::ios::binary);
    std::string po((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The header's msgstr goes on with its fields; a message's stands alone.
    const std::string empty = "msgstr \"\"\n\n";
    for (const char* translation : {"Hi[02]", "Yo[02]"}) {
        const std::size_t at = po.find(empty);
        ASSERT_NE(at, std::string::npos);
        po.replace(at, empty.size(), std::string("msgstr \"") + translation + "\"\n\n");
    }
    std::ofstream(dir / "fr.po", std::ios::binary) << po;
}
#endif

// patch.bps beside the image: a shorter text in line 2 and a new address in line 5.
void patch_file(HistoryCliTest& t) {
    const fs::path dir = fs::path(t.rom()).parent_path();
    const std::string edited = (dir / "edited.smc").string();
    fs::copy_file(t.rom(), edited);
    ASSERT_EQ(run_tool(dir, {"apply", edited, "--line", "2", "--text", "Hi[02]", "--no-journal"}).exit_status, 0);
    ASSERT_EQ(run_tool(dir, {"tpt", edited, "--line", "5", "--address", "C60000", "--no-journal"}).exit_status, 0);
    ASSERT_EQ(run_tool(dir, {"patch", "create", t.rom(), edited, "--output", (dir / "patch.bps").string()}).exit_status,
              0);
}

const CrashCase kCrashCases[] = {
    {"apply", nothing, {"apply", "--line", "2", "--text", "Hi[02]"}},
    {"tpt", nothing, {"tpt", "--line", "5", "--address", "C60000"}},
    {"expand", nothing, {"expand"}},
    {"undo_of_an_expansion",
     [](HistoryCliTest& t) {
         ASSERT_EQ(run_tool(fs::path(t.rom()).parent_path(), {"expand", t.rom()}).exit_status, 0);
     },
     {"undo"}},
    {"redo_of_an_apply",
     [](HistoryCliTest& t) {
         const fs::path dir = fs::path(t.rom()).parent_path();
         ASSERT_EQ(run_tool(dir, {"apply", t.rom(), "--line", "2", "--text", "Hi[02]"}).exit_status, 0);
         ASSERT_EQ(run_tool(dir, {"undo", t.rom()}).exit_status, 0);
     },
     {"redo"}},
    {"apply_relocated", expanded, {"apply", "--line", "2", "--text", grown_text(), "--relocate"}},
#ifdef STONEHAVEN_HAVE_PO
    {"import", translation_file, {"import", "fr.po"}},
#endif
    {"patch_apply", patch_file, {"patch", "apply", "patch.bps"}, 2},
};

INSTANTIATE_TEST_SUITE_P(Commands, CrashTest, ::testing::ValuesIn(kCrashCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Reads that fail: from the n-th read of the image on, for every n in turn,
// each read gives EIO. The command then says so (with the system's reason) and
// leaves the image as it was before it or as after it; no byte it could not
// read is ever taken for data, and no size it could not learn reaches the
// write history.
class ReadFaultTest : public CrashTest {};

TEST_P(ReadFaultTest, AnUnreadableImageIsReportedAndNothingMadeUpIsWritten) {
#ifdef _WIN32
    GTEST_SKIP() << "fails the tool's reads with strace; Linux only";
#else
    if (!have_strace()) GTEST_SKIP() << "strace is not installed";
    const CrashCase& c = GetParam();
    const fs::path work = dir_ / "work.smc";
    const auto [before, journal_before, after] = run_uninterrupted(c);

    for (int n = 1;; ++n) {
        SCOPED_TRACE("reads fail from the " + std::to_string(n) + "th on");
        reset_image(work, before, journal_before);
        // Only the reads of the image fail (-P), not those of the program's libraries.
        const std::string wrapper =
            strace_command("-P " + fs::absolute(work).string() +
                           " -e trace=pread64 -e inject=pread64:error=EIO:when=" + std::to_string(n) + "+");
        const ToolRun faulty = run_tool(dir_, ToolCall{c.args_for(work), {}, {}, wrapper, {}});
        const Bytes now = read_file_bytes(work);
        const std::string journal = journal_of(work);
        EXPECT_EQ(journal.find("size=FFFFFFFF"), std::string::npos) << journal;
        if (faulty.exit_status == 0) {
            EXPECT_EQ(now, after);
            break;  // the run got past its last read
        }
        EXPECT_EQ(faulty.exit_status, 2) << faulty.err;
        EXPECT_NE(faulty.err.find(std::strerror(EIO)), std::string::npos) << faulty.err;
        EXPECT_TRUE(now == before || now == after) << "neither before nor after: " << faulty.err;
        const ToolRun recovered = run({"recover", work.string()});
        ASSERT_EQ(recovered.exit_status, 0) << recovered.err;
        const Bytes settled = read_file_bytes(work);
        EXPECT_TRUE(settled == before || settled == after) << "neither before nor after; " << recovered.out;
        if (::testing::Test::HasFailure()) return;
        ASSERT_LT(n, 400);
    }
#endif
}

// Syncs that fail during an expansion, from the n-th on for every n in turn:
// an expansion left part way, which the next open settles, says so rather
// than that the image could not be expanded; one that failed cleanly leaves
// the image as it was.
TEST_F(HistoryCliTest, AnExpansionWhoseSyncFailsSaysWhatBecameOfIt) {
#ifdef _WIN32
    GTEST_SKIP() << "fails the tool's syncs with strace; Linux only";
#else
    if (!have_strace()) GTEST_SKIP() << "strace is not installed";
    const fs::path work = dir_ / "work.smc";
    for (int n = 1;; ++n) {
        SCOPED_TRACE("syncs fail from the " + std::to_string(n) + "th on");
        reset_image(work, sample_bytes(), "");
        const std::string wrapper =
            strace_command("-e trace=fsync -e inject=fsync:error=EIO:when=" + std::to_string(n) + "+");
        const ToolRun faulty = run_tool(dir_, ToolCall{{"expand", work.string()}, {}, {}, wrapper, {}});
        if (faulty.exit_status == 0) break;
        EXPECT_EQ(faulty.exit_status, 2) << faulty.err;
        EXPECT_NE(faulty.err.find(std::strerror(EIO)), std::string::npos) << faulty.err;
        const bool unsettled = journal_of(work).find("ready 1") != std::string::npos &&
                               journal_of(work).find("rolled-back 1") == std::string::npos &&
                               journal_of(work).find("done 1") == std::string::npos;
        if (unsettled) {
            EXPECT_NE(faulty.err.find("The expansion of the ROM file is unfinished"), std::string::npos) << faulty.err;
            EXPECT_NE(faulty.err.find("settled when the image is next opened"), std::string::npos) << faulty.err;
            EXPECT_EQ(faulty.err.find("Could not expand"), std::string::npos) << faulty.err;
        } else {
            EXPECT_EQ(read_file_bytes(work), sample_bytes()) << faulty.err;
        }
        ASSERT_EQ(run({"recover", work.string()}).exit_status, 0);
        const std::uintmax_t settled = fs::file_size(work);
        EXPECT_TRUE(settled == sample_bytes().size() || settled >= std::uintmax_t{expanded_rom_size}) << settled;
        ASSERT_LT(n, 100);
    }
#endif
}

// A full disk after an undo, for every count of journal writes the disk takes
// before it is full: an undo whose end could not be recorded says so; while
// the disk stays full, every later command says what became of the undo (it is
// complete in the image), writes with the history on are refused, and one
// without it goes on. Once there is room, the history records the undo and the
// write made without it as a change outside the history, which undo does not
// reach back across.
TEST_F(HistoryCliTest, AFullDiskAfterAnUndoIsToldAsItIsAndWritesWithoutTheHistoryGoOn) {
#ifdef _WIN32
    GTEST_SKIP() << "fails the journal's writes with strace; Linux only";
#else
    if (!have_strace()) GTEST_SKIP() << "strace is not installed";
    const fs::path work = dir_ / "work.smc";
    const std::string journal = fs::absolute(journal_path_of(work.string())).string();
    reset_image(work, sample_bytes(), "");
    ASSERT_EQ(run({"apply", work.string(), "--line", "2", "--text", "Hi[02]"}).exit_status, 0);
    const Bytes applied = read_file_bytes(work);
    const std::string journal_applied = journal_of(work);
    const auto full_from = [&](int n) {
        return strace_command("-P " + journal +
                              " -e trace=write -e inject=write:error=ENOSPC:when=" + std::to_string(n) + "+");
    };
    const auto run_full = [&](std::vector<std::string> args) {
        return run_tool(dir_, ToolCall{std::move(args), {}, {}, full_from(1), {}});
    };
    const std::string undo_in_image = "The undo of \"apply line 2 of the pointer table\" is complete in the image";
    bool seen = false;
    for (int n = 1;; ++n) {
        SCOPED_TRACE("journal writes fail from the " + std::to_string(n) + "th on");
        reset_image(work, applied, journal_applied);
        const ToolRun undo = run_tool(dir_, ToolCall{{"undo", work.string()}, {}, {}, full_from(n), {}});
        if (undo.exit_status != 0) {
            // Not even its start was recorded: nothing was undone.
            EXPECT_EQ(undo.exit_status, 2) << undo.err;
            EXPECT_EQ(read_file_bytes(work), applied);
            ASSERT_LT(n, 10);
            continue;
        }
        if (journal_of(work).find("undone 1") != std::string::npos) break;  // the disk took it all
        seen = true;
        EXPECT_EQ(read_file_bytes(work), sample_bytes());
        EXPECT_NE(undo.out.find("could not record that the undo is complete"), std::string::npos) << undo.out;

        // Writes with the history, and undo, are refused, and say what the undo did.
        for (const std::vector<std::string>& args : std::vector<std::vector<std::string> >{
                 {"apply", work.string(), "--line", "3", "--text", "Yo[02]"}, {"undo", work.string()}}) {
            const ToolRun r = run_full(args);
            EXPECT_EQ(r.exit_status, 2) << r.err;
            EXPECT_NE(r.err.find(undo_in_image), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("interrupted write"), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("not changed"), std::string::npos) << r.err;
            EXPECT_EQ(read_file_bytes(work), sample_bytes());
        }
        // A reader names the undo too.
        const ToolRun history = run_full({"history", work.string()});
        EXPECT_EQ(history.exit_status, 0) << history.err;
        EXPECT_NE(history.err.find("The last undo of"), std::string::npos) << history.err;
        // Without the history, the write goes on and says so.
        const ToolRun without = run_full({"apply", work.string(), "--line", "3", "--text", "Yo[02]", "--no-journal"});
        EXPECT_EQ(without.exit_status, 0) << without.err;
        EXPECT_NE(without.err.find(undo_in_image), std::string::npos) << without.err;
        EXPECT_NE(without.err.find("records this write as a change made outside it"), std::string::npos) << without.err;
        const Bytes written = read_file_bytes(work);
        EXPECT_NE(written, sample_bytes());

        // With room again: the undo is recorded, and the write without the history is a gap.
        const ToolRun recovered = run({"recover", work.string()});
        EXPECT_EQ(recovered.exit_status, 0) << recovered.err;
        EXPECT_NE(recovered.out.find("The interrupted undo of"), std::string::npos) << recovered.out;
        EXPECT_NE(recovered.out.find("changed outside its write history"), std::string::npos) << recovered.out;
        for (const char* turn : {"undo", "redo"}) {
            const ToolRun r = run({turn, work.string()});
            EXPECT_EQ(r.exit_status, 1) << r.err;
            EXPECT_NE(r.err.find("changed outside its write history"), std::string::npos) << r.err;
        }
        EXPECT_EQ(read_file_bytes(work), written);
        ASSERT_LT(n, 10);
    }
    EXPECT_TRUE(seen) << "no count of journal writes left the undo without its end";
#endif
}

const CrashCase kReadFaultCases[] = {
    {"apply", nothing, {"apply", "--line", "2", "--text", "Hi[02]"}},
    {"tpt", nothing, {"tpt", "--line", "5", "--address", "C60000"}},
    {"apply_relocated", expanded, {"apply", "--line", "2", "--text", grown_text(), "--relocate"}},
#ifdef STONEHAVEN_HAVE_PO
    {"import", translation_file, {"import", "fr.po"}},
#endif
    {"expand", nothing, {"expand"}},
    {"undo_of_an_expansion",
     [](HistoryCliTest& t) {
         ASSERT_EQ(run_tool(fs::path(t.rom()).parent_path(), {"expand", t.rom()}).exit_status, 0);
     },
     {"undo"}},
    {"patch_apply", patch_file, {"patch", "apply", "patch.bps"}, 2},
};

INSTANTIATE_TEST_SUITE_P(Commands, ReadFaultTest, ::testing::ValuesIn(kReadFaultCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace stonehaven::testing
