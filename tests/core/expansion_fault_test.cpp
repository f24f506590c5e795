// Expansion while the image changes under it: removed or replaced after the old
// handle is closed and before the file is opened again. A watcher holds the
// first open of the image (the one expansion appends through) until it has made
// the change, so the moment is exact; it needs the privilege to watch opens
// (fanotify permission events) and the test is skipped without it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "core/test_image.h"
#include "rom/rom_expansion.h"
#include "rom/rom_file.h"
#include "sample/sample_image.h"

namespace stonehaven {
namespace {

// Holds the first open of one file, runs `change`, then lets the open go on.
// Later opens are not held: the watch ends with the first one (or after ten
// seconds without any).
class FirstOpenWatch {
public:
    static std::unique_ptr<FirstOpenWatch> arm(const std::filesystem::path& path, std::function<void()> change) {
        const int fd = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);
        if (fd < 0) return nullptr;
        if (::fanotify_mark(fd, FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD, path.c_str()) != 0) {
            ::close(fd);
            return nullptr;
        }
        return std::unique_ptr<FirstOpenWatch>(new FirstOpenWatch(fd, std::move(change)));
    }

    ~FirstOpenWatch() { thread_.join(); }
    bool fired() const { return fired_; }

private:
    FirstOpenWatch(int fd, std::function<void()> change) : fd_(fd), change_(std::move(change)) {
        thread_ = std::thread([this] { run(); });
    }

    void run() {
        pollfd ready{fd_, POLLIN, 0};
        fanotify_event_metadata event{};
        if (::poll(&ready, 1, 10000) == 1 && ::read(fd_, &event, sizeof event) == sizeof event) {
            fired_ = true;
            change_();
            const fanotify_response allow{event.fd, FAN_ALLOW};
            (void)!::write(fd_, &allow, sizeof allow);
            if (event.fd >= 0) ::close(event.fd);
        }
        // Closing the group lets every open it would hold go on.
        ::close(fd_);
    }

    int fd_;
    std::function<void()> change_;
    bool fired_ = false;
    std::thread thread_;
};

enum class Change { kNone, kRemoved, kReplaced };

struct ChangeCase {
    const char* name;
    Change change;
    friend std::ostream& operator<<(std::ostream& os, const ChangeCase& c) { return os << c.name; }
};

class ExpansionUnderChangeTest : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(ExpansionUnderChangeTest, ReportsTheChangeAndKeepsTheOldBytes) {
    const Change change = GetParam().change;
    std::vector<std::uint8_t> before(0x1000);
    for (std::size_t i = 0; i < before.size(); ++i) before[i] = static_cast<std::uint8_t>(i * 13 + 5);
    auto image = testing::open_test_image(before);
    // A second name for the image's file, to read it after its own name has gone.
    const auto kept = image.path.parent_path() / "kept.smc";
    std::filesystem::create_hard_link(image.path, kept);
    const std::vector<std::uint8_t> replacement(0x1000, 0x42);
    const auto other = image.path.parent_path() / "other.smc";
    ASSERT_TRUE(sample::write_image(other.string(), replacement));

    const std::string path = image.path.string();
    auto watch = FirstOpenWatch::arm(image.path, [&] {
        if (change == Change::kRemoved) std::filesystem::remove(path);
        if (change == Change::kReplaced) std::filesystem::rename(other, path);
    });
    if (!watch) GTEST_SKIP() << "opens cannot be watched here (fanotify needs privileges)";

    ExpandResult result = expand_rom(std::move(image.handle), path, 0x2000);
    watch.reset();

    // The extension went to the image's own file, behind its old end.
    EXPECT_TRUE(result.extended);
    const auto extended = testing::read_file_bytes(kept);
    ASSERT_EQ(extended.size(), 0x2000u);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), extended.begin())) << "bytes below the old end changed";
    EXPECT_EQ(extended[0x10FF], 0x02);
    EXPECT_EQ(extended[0x1FFF], 0x02);

    switch (change) {
    case Change::kNone:
        EXPECT_NE(result.handle, nullptr) << result.error;
        EXPECT_TRUE(result.error.empty()) << result.error;
        break;
    case Change::kRemoved:
        EXPECT_EQ(result.handle, nullptr);
        EXPECT_FALSE(result.error.empty());
        EXPECT_FALSE(std::filesystem::exists(path));
        break;
    case Change::kReplaced:
        // The file now under the name is not the image: no handle on it comes
        // back, and nothing was written into it.
        EXPECT_EQ(result.handle, nullptr);
        EXPECT_FALSE(result.error.empty());
        EXPECT_EQ(testing::read_file_bytes(path), replacement);
        break;
    }
}

const ChangeCase kChangeCases[] = {
    {"Unchanged", Change::kNone},
    {"Removed", Change::kRemoved},
    {"ReplacedByAnotherFile", Change::kReplaced},
};

INSTANTIATE_TEST_SUITE_P(Changes, ExpansionUnderChangeTest, ::testing::ValuesIn(kChangeCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace stonehaven
