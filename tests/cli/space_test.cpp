// stonehaven-text on the expanded area's space: apply --relocate and free.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_harness.h"
#include "document/rom_document.h"
#include "rom/messages.h"
#include "rom/relocation.h"
#include "sample/sample_image.h"
#include "tool_fixture.h"

namespace stonehaven::testing {
namespace {

namespace fs = std::filesystem;
using Image = std::vector<std::uint8_t>;

const std::string kLonger = std::string(200, 'x') + "[02]";

// The tool's result is held against the library's on the same starting image, so the expected
// bytes need not be spelled out here. The two files must be identical from end to end.
class SpaceCliTest : public ToolTest {
protected:
    // What the library makes of the same apply on a copy of the image.
    Image library_apply(const Image& image, std::int32_t line, const std::string& text, RelocationResult& result) {
        const fs::path copy = write("library.smc", image);
        RomDocument document;
        DocumentOptions options;
        // Together the options stand for apply --relocate without --allow-overwrite: a text that
        // does not fit may move but not run over the bytes behind it. The history is off, as only
        // the image's bytes are compared.
        options.journal = false;
        options.prevent_overwrites = true;
        options.relocate = true;
        document.set_options(options);
        EXPECT_TRUE(document.open(copy.string(), ImageAccess::kWrite).ok);
        document.rebuild();
        result = document.apply_text(line - 1, text);
        document.close();
        return read_file_bytes(copy);
    }
};

TEST_F(SpaceCliTest, ApplyRelocateMovesALongerTextAndSaysWhere) {
    const fs::path rom = write("game.smc", sample_bytes(true));
    RelocationResult expected;
    const Image library = library_apply(sample_bytes(true), 6, kLonger, expected);
    ASSERT_EQ(expected.outcome, RelocationOutcome::kRelocated);

    const ToolRun moved = run({"apply", rom.string(), "--line", "6", "--text", kLonger, "--relocate"});
    EXPECT_EQ(moved.exit_status, 0) << moved.err;
    // $F00000 is the start of the first block, which is free in the fresh expanded sample. The
    // number of records is taken from the library's result, and the wording has to follow it: "1
    // record points", "2 records point".
    EXPECT_EQ(moved.out, kLonger + "\nrelocated to $F00000; " + std::to_string(expected.records_repointed) +
                             (expected.records_repointed == 1 ? " record points there\n" : " records point there\n"));
    EXPECT_EQ(read_file_bytes(rom), library);

    // The map now holds the text's block.
    const ToolRun free = run({"free", rom.string()});
    EXPECT_EQ(free.exit_status, 0);
    // rfind() with position 0 tests for a prefix, so the lines after the first two are not fixed
    // here.
    EXPECT_EQ(free.out.rfind("blocks free: 4095 of 4096\nblocks in use: 1 (1 with pointed-at texts, 0 other)\n", 0), 0u)
        << free.out;
}

// A text that fits is written in place and nothing more is said; without
// --relocate a longer text is refused as before.
TEST_F(SpaceCliTest, ApplyRelocateLeavesEverythingElseAsApplyDoes) {
    const fs::path rom = write("game.smc", sample_bytes(true));
    RelocationResult expected;
    const Image library = library_apply(sample_bytes(true), 6, "Hi[02]", expected);
    ASSERT_EQ(expected.outcome, RelocationOutcome::kWrittenInPlace);
    const ToolRun fits = run({"apply", rom.string(), "--line", "6", "--text", "Hi[02]", "--relocate"});
    EXPECT_EQ(fits.exit_status, 0) << fits.err;
    EXPECT_EQ(fits.out.find("relocated"), std::string::npos);
    EXPECT_EQ(read_file_bytes(rom), library);

    const Image before = read_file_bytes(rom);
    const ToolRun refused = run({"apply", rom.string(), "--line", "7", "--text", kLonger});
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_EQ(refused.err,
              std::string(messages::kTooLargeText) +
                  "\nstonehaven-text: use --allow-overwrite to write it anyway (over the bytes behind it)\n");
    EXPECT_EQ(read_file_bytes(rom), before);
}

// patch_test.cpp has a struct of the same name; the unnamed namespaces keep the two apart.
struct RefusalCase {
    const char* name;
    bool expanded;
    std::vector<std::string> extra;
    const char* message;
};

TEST_F(SpaceCliTest, ApplyRelocateRefusalsWriteNothing) {
    const RefusalCase cases[] = {
        {"not expanded",
         false,
         {},
         "is not expanded: there is no free space to move it to; expand it first: "
         "stonehaven-text expand 'game.smc'"},
        {"raw listing", true, {"--listing", "raw"}, "The new text is larger than the old text."},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path rom = write("game.smc", sample_bytes(c.expanded));
        // The image is given by its relative name because the first row's message quotes it as
        // 'game.smc'.
        std::vector<std::string> args{"apply", "game.smc", "--line", "6", "--text", kLonger, "--relocate"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ToolRun run_result = run(args);
        EXPECT_EQ(run_result.exit_status, 1);
        EXPECT_NE(run_result.err.find(c.message), std::string::npos) << run_result.err;
        EXPECT_EQ(run_result.out, "");
        EXPECT_EQ(read_file_bytes(rom), sample_bytes(c.expanded));
    }
}

TEST_F(SpaceCliTest, FreePrintsTheSummaryAndEveryBank) {
    Image image = sample_bytes(true);
    // File offset 0x300200 is the 512-byte header plus 0x300000, where bank $F0 begins. One
    // nonzero byte takes a block out of the free count just as 256 of them do in block 256.
    image[0x300200] = 0x01;                                            // block 0 used
    for (std::size_t i = 0; i < 256; ++i) image[0x310200 + i] = 0x01;  // block 256 ($F1:0000) used
    const fs::path rom = write("game.smc", image);

    const ToolRun free = run({"free", rom.string()});
    EXPECT_EQ(free.exit_status, 0) << free.err;
    // 4094 free blocks of 256 bytes make 1,048,064 bytes. A free run ends with its bank: $F0 and
    // $F1 each have 255 blocks in a row, 65,280 bytes, and although $F2 to $FF are all free, the
    // largest run is one bank of 65,536 bytes. Of equal runs the first is reported.
    std::string expected =
        "blocks free: 4094 of 4096\n"
        "blocks in use: 2 (0 with pointed-at texts, 2 other)\n"
        "free bytes: 1048064\n"
        "largest free run: 65536 bytes at $F2:0000\n"
        "bank $F0: 255 of 256 blocks free\n"
        "bank $F1: 255 of 256 blocks free\n";
    const char* const banks[] = {"F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "FA", "FB", "FC", "FD", "FE", "FF"};
    for (const char* bank : banks) expected += std::string("bank $") + bank + ": 256 of 256 blocks free\n";
    EXPECT_EQ(free.out, expected);

    const ToolRun json = run({"free", rom.string(), "--json"});
    EXPECT_EQ(json.exit_status, 0) << json.err;
    const nlohmann::json parsed = nlohmann::json::parse(json.out);
    EXPECT_EQ(parsed["blocks_free"], 4094);
    EXPECT_EQ(parsed["blocks_in_use"], 2);
    EXPECT_EQ(parsed["blocks_with_text"], 0);
    EXPECT_EQ(parsed["blocks_other_used"], 2);
    EXPECT_EQ(parsed["free_bytes"], 1048064);
    EXPECT_EQ(parsed["largest_free_run"]["bytes"], 65536);
    EXPECT_EQ(parsed["largest_free_run"]["address"], "$F2:0000");
    ASSERT_EQ(parsed["banks"].size(), 16u);
    EXPECT_EQ(parsed["banks"][0]["bank"], "$F0");
    EXPECT_EQ(parsed["banks"][0]["blocks_free"], 255);
    EXPECT_EQ(parsed["banks"][15]["blocks_free"], 256);
}

TEST_F(SpaceCliTest, FreeRefusesAnImageThatIsNotExpanded) {
    const fs::path rom = write("game.smc", sample_bytes(false));
    // --json does not change the refusal: it stays plain text on stderr, and stdout stays empty,
    // so a reader of the JSON gets no partial object.
    for (const bool json : {false, true}) {
        std::vector<std::string> args{"free", "game.smc"};
        if (json) args.push_back("--json");
        const ToolRun free = run(args);
        EXPECT_EQ(free.exit_status, 1);
        EXPECT_EQ(free.out, "");
        EXPECT_EQ(free.err,
                  "stonehaven-text: the ROM 'game.smc' is not expanded, so it has no free space; expand it first: "
                  "stonehaven-text expand 'game.smc'\n");
    }
}

}  // namespace
}  // namespace stonehaven::testing
