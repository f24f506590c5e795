// stonehaven-text patch create and patch apply, run on sample images edited by
// the tool itself: patches rebuild the edited image byte for byte, an in-place
// apply is one write that undo takes back, and every refusal leaves every file
// as it was.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "cli_harness.h"
#include "exchange/patch_bytes.h"
#include "image/write_journal.h"
#include "platform/crc32.h"
#include "platform/platform_file.h"
#include "rom/rom_file.h"
#include "sample/sample_image.h"
#include "tool_fixture.h"

namespace stonehaven::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using stonehaven::ByteView;

// Eight upper-case hex digits with leading zeros, the form in which the tool prints a CRC-32 and
// gives it in JSON: 0x1A2B becomes "00001A2B". Twelve characters hold the eight digits and the end
// of the string.
std::string crc_text(std::uint32_t crc) {
    char text[12];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(crc));
    return text;
}

// Puts an unedited sample image beside the folder helpers of ToolTest. The tool runs in dir_, so a
// relative name given to it, such as "fix.ips", is looked for afterwards at dir_ / "fix.ips".
class PatchToolTest : public ToolTest {
protected:
    void SetUp() override {
        ToolTest::SetUp();
        original_ = write("original.smc", sample_bytes());
    }

    // A copy of the original edited by the tool with `edits` (each one command's arguments after the image).
    fs::path edited(const std::vector<std::vector<std::string>>& edits) {
        // The name is fixed, so a test has one edited image at a time. The edits leave their
        // history in edited.smc.journal, which --from-history and some of the refusals depend on.
        const fs::path path = write("edited.smc", sample_bytes());
        for (std::vector<std::string> edit : edits) {
            edit.insert(edit.begin() + 1, path.string());
            const ToolRun r = run(edit);
            // ASSERT_EQ returns without a value, which a function that returns a path does not
            // allow. A failed edit is therefore only recorded here, and the test goes on with the
            // image as it then is.
            EXPECT_EQ(r.exit_status, 0) << r.err;
        }
        return path;
    }

    fs::path original_;
};

// ---------------------------------------------------------------------------
// Round trips

struct RoundTripCase {
    const char* name;
    std::vector<std::vector<std::string>> edits;
    friend std::ostream& operator<<(std::ostream& os, const RoundTripCase& c) { return os << c.name; }
};

// WithParamInterface rather than TestWithParam, since PatchToolTest already brings in
// ::testing::Test and a second copy of that base would be ambiguous.
class PatchRoundTripToolTest : public PatchToolTest, public ::testing::WithParamInterface<RoundTripCase> {};

// The edited image is the yardstick for each format: the patch made from two images must equal the
// one made from the history, and applying it must give the edited bytes, first in a new file and
// then in place. Undo comes last and is measured against the sample.
TEST_P(PatchRoundTripToolTest, EachPatchRebuildsTheEditedImageAndUndoGivesTheOriginalBack) {
    const fs::path edited_path = edited(GetParam().edits);
    const Bytes edited_bytes = bytes_of(edited_path);
    // Edits that changed nothing would let the comparisons below hold without testing a patch, so
    // the test stops here in that case.
    ASSERT_NE(edited_bytes, sample_bytes());

    for (const char* extension : {"ips", "bps"}) {
        SCOPED_TRACE(extension);
        // No --format is given, so the extension alone picks the format. It also keeps the patches
        // of the two passes apart.
        const std::string patch = std::string("fix.") + extension;
        ToolRun r = run({"patch", "create", original_.string(), edited_path.string(), "--output", patch});
        ASSERT_EQ(r.exit_status, 0) << r.err;
        const Bytes patch_bytes = bytes_of(dir_ / patch);
        EXPECT_NE(r.out.find(std::to_string(patch_bytes.size()) + " bytes"), std::string::npos) << r.out;

        // From the write history: the same patch.
        const std::string from_history = std::string("history.") + extension;
        // Just one image is named here: the tool has to work the original back out of the recorded
        // writes. Equal bytes mean that several writes, an expansion among them, give the same
        // patch as a comparison with original.smc.
        r = run({"patch", "create", edited_path.string(), "--from-history", "--output", from_history});
        ASSERT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(bytes_of(dir_ / from_history), patch_bytes);

        // To a new file: the original stays as it is.
        r = run({"patch", "apply", original_.string(), patch, "--output", "out.smc"});
        ASSERT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(bytes_of(dir_ / "out.smc"), edited_bytes);
        EXPECT_EQ(bytes_of(original_), sample_bytes());
        EXPECT_FALSE(fs::exists(dir_ / "original.smc.journal"));

        // In place: one write, which one undo takes back, the size with it.
        const fs::path copy = write("copy.smc", sample_bytes());
        // The BPS pass may find the journal that the IPS pass left for copy.smc. Taking it away
        // starts the history afresh, so that "as write 1" holds in both passes. Where there is no
        // such file, remove() just returns false.
        fs::remove(dir_ / "copy.smc.journal");
        r = run({"patch", "apply", copy.string(), patch});
        ASSERT_EQ(r.exit_status, 0) << r.err;
        EXPECT_NE(r.out.find("as write 1"), std::string::npos) << r.out;
        EXPECT_EQ(bytes_of(copy), edited_bytes);
        // Both sides must be true or false together: stderr names IPS after an IPS patch and does
        // not after a BPS one. An IPS patch holds no checksum of its source, whereas a BPS patch
        // does.
        EXPECT_EQ(r.err.find("IPS") != std::string::npos, std::string(extension) == "ips") << r.err;
        r = run({"undo", copy.string()});
        ASSERT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(bytes_of(copy), sample_bytes());
        r = run({"undo", copy.string()});
        EXPECT_EQ(r.exit_status, 1);  // nothing more to undo: it was one write
    }
}

// The edited image differs by texts alone, by a file that grows, or by both and a tpt edit. In the
// last row expand has to come before the edit in the expanded listing. Its four commands still end
// up in one patch, and so in one write when that is applied.
const RoundTripCase kRoundTrips[] = {
    {"Applies",
     {{"apply", "--line", "4", "--text", "Hi[02]"},
      {"apply", "--line", "401", "--text", "[01]Go![02]"},
      {"apply", "--line", "900", "--text", "Bye[02]"}}},
    {"Expansion", {{"expand"}}},
    {"AllTogether",
     {{"apply", "--line", "4", "--text", "Hi[02]"},
      {"expand"},
      {"apply", "--listing", "expanded", "--line", "1", "--text", "Far away.[02]"},
      {"tpt", "--line", "11", "--sprite", "7"}}},
};

// The row's name becomes part of the test's name, which GoogleTest limits to letters, digits and
// underscores and wants unique. That is why "AllTogether" has no space.
INSTANTIATE_TEST_SUITE_P(Edits, PatchRoundTripToolTest, ::testing::ValuesIn(kRoundTrips),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(PatchToolTest, CreateNamesItsTwoImagesAndTheFormatWithItsArticle) {
    const ToolRun help = run({"patch", "create", "--help"});
    EXPECT_EQ(help.exit_status, 0);
    EXPECT_NE(help.out.find("[OPTIONS] ORIGINAL [EDITED]"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("EDITED TEXT"), std::string::npos) << help.out;

    const fs::path edited_path = edited({{"apply", "--line", "4", "--text", "Hi[02]"}});
    const ToolRun r = run({"patch", "create", original_.string(), edited_path.string(), "--output", "fix.ips"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    // The whole output is compared, so an IPS patch gets this one line and no checksums, unlike a
    // BPS patch.
    EXPECT_EQ(r.out,
              "Wrote 'fix.ips': an IPS patch of " + std::to_string(bytes_of(dir_ / "fix.ips").size()) + " bytes.\n");
    const ToolRun one = run({"patch", "create", original_.string(), "--output", "fix.ips"});
    EXPECT_EQ(one.exit_status, 2);
    EXPECT_NE(one.err.find("takes two images: ORIGINAL EDITED"), std::string::npos) << one.err;
}

// A patch made for copies without the copier header: --headerless applies it
// under the header, in place and to a new file. Without it, a patch that grows
// or cuts the image is told by its result, which would end at a multiple of
// 1 KiB on this headered image, and nothing is written.
TEST_F(PatchToolTest, HeaderlessPatchesNeedHeaderlessAndApplyUnderTheHeader) {
    // The expand matters: it makes the patch change the image's size, by which even an IPS patch,
    // which carries no checksum, can be told to leave out the header. Without the header the
    // expanded image ends on a whole KiB, with it 512 bytes past one.
    const fs::path edited_path = edited({{"apply", "--line", "4", "--text", "Hi[02]"}, {"expand"}});
    const Bytes edited_bytes = bytes_of(edited_path);
    for (const char* extension : {"ips", "bps"}) {
        SCOPED_TRACE(extension);
        const std::string patch = std::string("bare.") + extension;
        ToolRun r =
            run({"patch", "create", original_.string(), edited_path.string(), "--output", patch, "--headerless"});
        ASSERT_EQ(r.exit_status, 0) << r.err;

        const fs::path copy = write("copy.smc", sample_bytes());
        fs::remove(dir_ / "copy.smc.journal");
        // Taken once the patch and the fresh copy are there and the journal is gone, so that a
        // difference can come only from the refused runs.
        const auto before = folder();
        for (const bool to_file : {false, true}) {
            std::vector<std::string> args{"patch", "apply", copy.string(), patch};
            if (to_file) args.insert(args.end(), {"--output", "out.smc"});
            r = run(args);
            EXPECT_EQ(r.exit_status, 1);
            EXPECT_NE(r.err.find("without the 512-byte copier header"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("Nothing was written. If it was made for copies without the header, give "
                                 "--headerless"),
                      std::string::npos)
                << r.err;
            EXPECT_EQ(folder(), before);
        }

        r = run({"patch", "apply", copy.string(), patch, "--headerless", "--output", "out.smc", "--json"});
        ASSERT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(nlohmann::json::parse(r.out)["headerless"], true);
        EXPECT_EQ(bytes_of(dir_ / "out.smc"), edited_bytes);
        // The last check of this pass expects no out.smc, so the one just made has to go first.
        fs::remove(dir_ / "out.smc");

        r = run({"patch", "apply", copy.string(), patch, "--headerless"});
        ASSERT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(bytes_of(copy), edited_bytes);
        ASSERT_EQ(run({"undo", copy.string()}).exit_status, 0);
        EXPECT_EQ(bytes_of(copy), sample_bytes());

        // An image without the header has none to keep.
        const Bytes bare(sample_bytes().begin() + 512, sample_bytes().end());
        const fs::path headerless_copy = write("bare.smc", bare);
        // --headerless means a header to step over and keep, and this file has none, so the run is
        // refused although the patch was made for such bytes. The test leaves the exact exit
        // status open.
        r = run({"patch", "apply", headerless_copy.string(), patch, "--headerless", "--output", "out.smc"});
        EXPECT_NE(r.exit_status, 0);
        EXPECT_FALSE(fs::exists(dir_ / "out.smc"));
        fs::remove(headerless_copy);
        fs::remove(dir_ / "bare.smc.journal");
    }
}

TEST_F(PatchToolTest, BpsCreatePrintsTheThreeChecksumsAndJsonTellsTheSame) {
    const fs::path edited_path = edited({{"apply", "--line", "4", "--text", "Hi[02]"}});
    const Bytes edited_bytes = bytes_of(edited_path);
    // The extension .bin tells no format, so --format has to.
    ToolRun r =
        run({"patch", "create", original_.string(), edited_path.string(), "--output", "fix.bin", "--format", "bps"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const Bytes patch = bytes_of(dir_ / "fix.bin");
    // A BPS file ends with three CRC-32 values of four bytes each, for the source, the target and
    // the patch itself, so it cannot be shorter than 12 bytes. Stopping here also keeps size() - 4
    // from wrapping round below.
    ASSERT_GE(patch.size(), 12u);
    // The patch's own checksum covers the bytes before it, so the last four are left out.
    const std::string patch_crc = crc_text(crc32_of(ByteView(patch).first(patch.size() - 4)));
    EXPECT_EQ(r.out, "Wrote 'fix.bin': a BPS patch of " + std::to_string(patch.size()) + " bytes.\nsource CRC-32: " +
                         crc_text(crc32_of(sample_bytes())) + "\ntarget CRC-32: " + crc_text(crc32_of(edited_bytes)) +
                         "\npatch CRC-32: " + patch_crc + "\n");

    r = run({"patch", "create", original_.string(), edited_path.string(), "--output", "fix.bps", "--json"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const auto json = nlohmann::json::parse(r.out);
    EXPECT_EQ(json["format"], "bps");
    EXPECT_EQ(json["size"], patch.size());
    EXPECT_EQ(json["source_crc"], crc_text(crc32_of(sample_bytes())));
    EXPECT_EQ(json["patch_crc"], patch_crc);

    r = run({"patch", "apply", write("copy.smc", sample_bytes()).string(), "fix.bps", "--json"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const auto applied = nlohmann::json::parse(r.out);
    EXPECT_EQ(applied["in_place"], true);
    EXPECT_EQ(applied["group"], 1);
    EXPECT_EQ(applied["size"], edited_bytes.size());
}

// File names reach the JSON as UTF-8. A name that is UTF-8 (every name on
// Windows, and most elsewhere) is itself there; one of other bytes, which only
// a POSIX system can hold, goes through the Latin-1 mapping, as game text
// does, so that each of its bytes shows.
TEST_F(PatchToolTest, JsonNamesFileNamesInUtf8) {
    const fs::path edited_path = edited({{"apply", "--line", "4", "--text", "Hi[02]"}});
    struct Case {
        const char* name;
        const char* copy;  // an image the tool makes first, named as the tool names files
        std::vector<std::string> args;
        const char* key;
        const char* utf8;
        // Null where the loop has nothing to compare: a create row writes a patch and not the
        // edited image, and the files of the Latin-1 rows are read by their raw names after the
        // loop.
        const char* written;  // the file the command writes, UTF-8 or empty
    };
    // The order counts: each create row writes the patch that the two apply rows after it read. In
    // the Latin-1 rows the byte E9 before a "." is not valid UTF-8, so it is taken as U+00E9 and
    // shows in the JSON as C3 A9. A hex escape takes in all the hex digits that follow it, so the
    // character after one must not be a hex digit.
    const Case cases[] = {
        {"create, UTF-8",
         nullptr,
         {"patch", "create", original_.string(), edited_path.string(), "--output", "caf\xC3\xA9 \xCE\xA9.bps",
          "--json"},
         "output",
         "caf\xC3\xA9 \xCE\xA9.bps",
         nullptr},
        {"apply to a file, UTF-8",
         nullptr,
         {"patch", "apply", "original.smc", "caf\xC3\xA9 \xCE\xA9.bps", "--output", "r\xC3\xA9sultat.smc", "--json"},
         "output",
         "r\xC3\xA9sultat.smc",
         "r\xC3\xA9sultat.smc"},
        {"apply in place, UTF-8",
         "copie\xC3\xA9.smc",
         {"patch", "apply", "copie\xC3\xA9.smc", "caf\xC3\xA9 \xCE\xA9.bps", "--json"},
         "rom",
         "copie\xC3\xA9.smc",
         "copie\xC3\xA9.smc"},
#ifndef _WIN32
        {"create, Latin-1",
         nullptr,
         {"patch", "create", original_.string(), edited_path.string(), "--output", "caf\xE9.bps", "--json"},
         "output",
         "caf\xC3\xA9.bps",
         nullptr},
        {"apply to a file, Latin-1",
         nullptr,
         {"patch", "apply", "original.smc", "caf\xE9.bps", "--output", "r\xE9sultat.smc", "--json"},
         "output",
         "r\xC3\xA9sultat.smc",
         nullptr},
        {"apply in place, Latin-1",
         "copie\xE9.smc",
         {"patch", "apply", "copie\xE9.smc", "caf\xE9.bps", "--json"},
         "rom",
         "copie\xC3\xA9.smc",
         nullptr},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.copy != nullptr) {
            ASSERT_EQ(run({"sample", c.copy}).exit_status, 0);
        }
        const ToolRun r = run(c.args);
        ASSERT_EQ(r.exit_status, 0) << r.err;
        const auto json = nlohmann::json::parse(r.out);
        EXPECT_EQ(json[c.key], c.utf8);
        if (c.written != nullptr) {
            EXPECT_EQ(bytes_of(dir_ / platform::filesystem_path(c.written)), bytes_of(edited_path));
        }
    }
#ifndef _WIN32
    // Here names are bytes.
    EXPECT_EQ(bytes_of(dir_ / "r\xE9sultat.smc"), bytes_of(edited_path));
    // In the JSON these two files have the same names as their UTF-8 fellows, but on disk they are
    // different files, so they are looked up by the single byte E9.
    EXPECT_EQ(bytes_of(dir_ / "copie\xE9.smc"), bytes_of(edited_path));
#endif
}

TEST_F(PatchToolTest, OutputDashIsStandardOutputAndNothingElseIsPrintedThere) {
    const fs::path edited_path = edited({{"apply", "--line", "4", "--text", "Hi[02]"}});
    // A patch written under a name comes first, as the bytes that the run to standard output must
    // match. "-" has no extension, so that second run names its format.
    ToolRun r = run({"patch", "create", original_.string(), edited_path.string(), "--output", "fix.bps"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    r = run({"patch", "create", original_.string(), edited_path.string(), "--output", "-", "--format", "bps"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, bytes_as_string(bytes_of(dir_ / "fix.bps")));
    r = run({"patch", "apply", original_.string(), "fix.bps", "--output", "-"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, bytes_as_string(bytes_of(edited_path)));
    EXPECT_FALSE(fs::exists(dir_ / "-"));
}

TEST_F(PatchToolTest, HeaderlessPatchesFitCopiesWithoutTheHeaderAndSaySoOtherwise) {
    // Nothing is expanded here, so the size gives no hint as it does in the earlier headerless
    // test. A BPS patch records the size and CRC-32 of its source, and these show that a copy is
    // of the wrong kind.
    const fs::path edited_path = edited({{"apply", "--line", "4", "--text", "Hi[02]"}});
    const Bytes edited_bytes = bytes_of(edited_path);
    ToolRun r =
        run({"patch", "create", original_.string(), edited_path.string(), "--output", "bare.bps", "--headerless"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    // The source checksum starts behind the 512-byte header, so a copy that never had one gives
    // the same number.
    EXPECT_NE(r.out.find("source CRC-32: " + crc_text(crc32_of(ByteView(sample_bytes()).subspan(512)))),
              std::string::npos)
        << r.out;

    const fs::path bare = write("bare.sfc", Bytes(sample_bytes().begin() + 512, sample_bytes().end()));
    r = run({"patch", "apply", bare.string(), "bare.bps"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(bytes_of(bare), Bytes(edited_bytes.begin() + 512, edited_bytes.end()));

    // Each kind of patch on the other kind of copy.
    r = run({"patch", "create", original_.string(), edited_path.string(), "--output", "full.bps"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    // bare.sfc has been patched by now, so the opposite mismatch needs an untouched copy.
    const fs::path other_bare = write("other.sfc", Bytes(sample_bytes().begin() + 512, sample_bytes().end()));
    const auto files = folder();
    r = run({"patch", "apply", original_.string(), "bare.bps"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.err.find("for a copy without the 512-byte copier header, and this image has one"), std::string::npos)
        << r.err;
    r = run({"patch", "apply", other_bare.string(), "full.bps"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.err.find("for a copy with the 512-byte copier header, and this image has none"), std::string::npos)
        << r.err;
    EXPECT_EQ(folder(), files);
}

// ---------------------------------------------------------------------------
// Refusals: nothing is written

struct RefusalCase {
    const char* name;
    std::vector<std::string> args;  // run in the folder with original.smc, edited.smc and the patches below
    // In the rows below, 1 means that the patch, its result or the history was refused, and 2 that
    // the command line or a file it names cannot be used.
    int exit_status;
    const char* message;
};

TEST_F(PatchToolTest, RefusalsLeaveEveryFileAsItWas) {
    const fs::path edited_path = edited({{"apply", "--line", "4", "--text", "Hi[02]"}});
    ASSERT_EQ(run({"patch", "create", original_.string(), edited_path.string(), "--output", "fix.bps"}).exit_status, 0);
    ASSERT_EQ(run({"patch", "create", original_.string(), edited_path.string(), "--output", "fix.ips"}).exit_status, 0);
    Bytes cut = bytes_of(dir_ / "fix.bps");
    // The last four bytes are the patch's own CRC-32, so cutting five takes all of that and one
    // byte of the target's.
    cut.resize(cut.size() - 5);
    write("cut.bps", cut);
    Bytes ips_no_eof = bytes_of(dir_ / "fix.ips");
    // The patch ends with the three letters EOF, as this edit does not shorten the image. A patch
    // that does has a three-byte length after them.
    ips_no_eof.resize(ips_no_eof.size() - 3);
    write("noeof.ips", ips_no_eof);
    write("text.bps", {'h', 'e', 'l', 'l', 'o', '\n'});
    fs::create_directory(dir_ / "folder.bps");
    // The path "./sub/../fix.bps" in a row below needs this folder: on POSIX systems a path that
    // leads through a missing folder cannot be opened.
    fs::create_directory(dir_ / "sub");
    // An IPS patch that cuts the image to its copier header.
    write("header.smc", Bytes(sample_bytes().begin(), sample_bytes().begin() + 512));
    // create accepts an edited file of 512 bytes; whether the result is a game image is checked at
    // apply. The title at 0x101C0 lies 65,984 bytes in, far past the end of such a file.
    ASSERT_EQ(run({"patch", "create", "original.smc", "header.smc", "--output", "cut.ips"}).exit_status, 0);

    // Rows about the output's name use a patch that would otherwise apply. For edited.smc.journal
    // that is the IPS one, since the BPS patch would refuse edited.smc as another image. Create
    // rows that write to a .smc or .journal name give --format, so that the extension is not what
    // gets them refused.
    const RefusalCase cases[] = {
        {"BPS for another image", {"patch", "apply", "edited.smc", "fix.bps"}, 1, "This patch is for another image"},
        {"BPS for another image, to a file",
         {"patch", "apply", "edited.smc", "fix.bps", "--output", "new.smc"},
         1,
         "This patch is for another image"},
        {"BPS cut short", {"patch", "apply", "original.smc", "cut.bps"}, 1, "BPS patch"},
        {"IPS that cuts the image to its header",
         {"patch", "apply", "original.smc", "cut.ips"},
         1,
         "The patched image would not be a StoneHaven image: it would be 512 bytes long, too short to hold the "
         "game's title (at 0x101C0). Nothing was written. Give --force to write it all the same."},
        {"IPS that cuts the image to its header, to a file",
         {"patch", "apply", "original.smc", "cut.ips", "--output", "new.smc"},
         1,
         "would not be a StoneHaven image"},
        {"IPS without EOF", {"patch", "apply", "original.smc", "noeof.ips"}, 1, "EOF"},
        {"not a patch", {"patch", "apply", "original.smc", "text.bps"}, 1, "Not an IPS or BPS patch"},
        {"no patch file", {"patch", "apply", "original.smc", "none.bps"}, 2, "cannot read the patch"},
        {"patch is a folder", {"patch", "apply", "original.smc", "folder.bps"}, 2, "directory"},
        {"in place without history",
         {"patch", "apply", "original.smc", "fix.bps", "--no-journal"},
         2,
         "applying a patch in place needs the write history; use --output"},
        {"apply output over the image",
         {"patch", "apply", "original.smc", "fix.bps", "--output", "original.smc"},
         2,
         "is the image"},
        {"apply output over the patch itself",
         {"patch", "apply", "original.smc", "fix.ips", "--output", "fix.ips"},
         2,
         "is the patch 'fix.ips'"},
        {"apply output over the patch by another path",
         {"patch", "apply", "original.smc", "fix.bps", "--output", "./sub/../fix.bps"},
         2,
         "is the patch 'fix.bps'"},
        {"apply output over the image's history",
         {"patch", "apply", "edited.smc", "fix.ips", "--output", "edited.smc.journal"},
         2,
         "is the image's write history"},
        {"create output over the original",
         {"patch", "create", "original.smc", "edited.smc", "--output", "original.smc", "--format", "ips"},
         2,
         "is the image"},
        {"create output over the edited image's history",
         {"patch", "create", "original.smc", "edited.smc", "--output", "edited.smc.journal", "--format", "bps"},
         2,
         "write history"},
        {"unknown extension",
         {"patch", "create", "original.smc", "edited.smc", "--output", "fix.txt"},
         2,
         "--format ips|bps"},
        {"one image without --from-history",
         {"patch", "create", "edited.smc", "--output", "fix2.bps"},
         2,
         "two images"},
        {"from history without one",
         {"patch", "create", "original.smc", "--from-history", "--output", "h.bps"},
         1,
         "no write history"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken anew for each row, so that a file left by one failing row is not counted against
        // the next.
        const auto before = folder();
        const ToolRun r = run(c.args);
        EXPECT_EQ(r.exit_status, c.exit_status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(folder(), before);
    }
}

// A result that is not a StoneHaven image is written only with --force, and
// then is one write that undo takes back, as any other patch.
TEST_F(PatchToolTest, AResultThatIsNoGameImageIsWrittenOnlyWithForce) {
    Bytes untitled = sample_bytes();
    // The size and the bytes around the title stay as they are, so the title is the one reason for
    // the refusal below.
    std::fill_n(untitled.begin() + kTitleOffset, kTitleLength, 'x');
    const fs::path target = write("untitled.smc", untitled);
    ASSERT_EQ(run({"patch", "create", original_.string(), target.string(), "--output", "untitle.bps"}).exit_status, 0);

    ToolRun r = run({"patch", "apply", original_.string(), "untitle.bps"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.err.find("the title at 0x101C0 would be none of the game's"), std::string::npos) << r.err;
    EXPECT_EQ(bytes_of(original_), sample_bytes());

    // The forced write to a file goes first because it leaves original.smc as it was. Once patched
    // in place, that image would no longer match the source checksum in the BPS patch.
    r = run({"patch", "apply", original_.string(), "untitle.bps", "--output", "new.smc", "--force"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(bytes_of(dir_ / "new.smc"), untitled);
    r = run({"patch", "apply", original_.string(), "untitle.bps", "--force"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(bytes_of(original_), untitled);
    // undo needs no --force, though the image it starts from has a title that is not the game's.
    r = run({"undo", original_.string()});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(bytes_of(original_), sample_bytes());
}

TEST_F(PatchToolTest, FromHistoryIsRefusedWhenTheHistoryIsGoneOrDamaged) {
    const fs::path edited_path = edited({{"apply", "--line", "4", "--text", "Hi[02]"}, {"expand"}});
    const fs::path journal = journal_path_of(edited_path.string());
    const std::string kept = bytes_as_string(bytes_of(journal));
    {
        // The line is appended, so the entries of the two edits stay whole and only the end is
        // bad. The block closes the stream, which writes the line out before the tool reads the
        // file.
        std::ofstream out(journal, std::ios::binary | std::ios::app);
        out << "group 3 garbage\n";
    }
    ToolRun r = run({"patch", "create", edited_path.string(), "--from-history", "--output", "h.bps"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.err.find("damaged"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "h.bps"));

    fs::remove(journal);
    r = run({"patch", "create", edited_path.string(), "--from-history", "--output", "h.bps"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.err.find("no write history"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "h.bps"));

    // The sound history again: the patch is made.
    {
        std::ofstream out(journal, std::ios::binary);
        out << kept;
    }
    r = run({"patch", "create", edited_path.string(), "--from-history", "--output", "h.bps"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir_ / "h.bps"));
}

TEST_F(PatchToolTest, FromHistoryIsRefusedWhenTheImageWasChangedOutsideIt) {
    // One recorded write, then a byte outside it changed by another program:
    // the history alone would rebuild an original holding that change.
    const fs::path edited_path = edited({{"apply", "--line", "4", "--text", "Hi[02]"}});
    Bytes changed = bytes_of(edited_path);
    // Inverting the bits makes the byte differ whatever it held: 0x00 becomes 0xFF. Offset 0x10
    // lies in the 512-byte copier header, away from the text that write 1 changed.
    changed[0x10] = static_cast<std::uint8_t>(~changed[0x10]);
    write("edited.smc", changed);
    const auto files = folder();
    // An IPS patch has no checksum that could bring such a change to light later, so the refusal
    // must come for either format.
    for (const char* output : {"h.ips", "h.bps"}) {
        SCOPED_TRACE(output);
        const ToolRun r = run({"patch", "create", edited_path.string(), "--from-history", "--output", output});
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_NE(r.err.find("the image was changed outside its write history since write 1"), std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("give the original image instead"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(folder(), files);
    }
    // With the original given, the patch carries the change.
    const ToolRun r = run({"patch", "create", original_.string(), edited_path.string(), "--output", "h.bps"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
}

}  // namespace
}  // namespace stonehaven::testing
