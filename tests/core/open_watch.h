// A watch on the opens of one file, for tests that must change the file at an
// exact moment of an operation: the watch holds the n-th open of the file (by
// any process) until it has run its change, then lets that open go on. It uses
// fanotify permission events, which need privileges; arm() gives null without
// them, and the test is then skipped.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

namespace stonehaven::testing {

class OpenWatch {
public:
    // Opens before the n-th go on at once; the watch ends with the n-th, or after
    // ten seconds without an open.
    static std::unique_ptr<OpenWatch> arm(const std::filesystem::path& path, int nth, std::function<void()> change) {
        const int fd = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);
        if (fd < 0) return nullptr;
        if (::fanotify_mark(fd, FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD, path.c_str()) != 0) {
            ::close(fd);
            return nullptr;
        }
        return std::unique_ptr<OpenWatch>(new OpenWatch(fd, nth, std::move(change)));
    }

    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;
    ~OpenWatch() { finish(); }

    // Waits for the watch to end; whether the n-th open came and was held.
    bool finish() {
        if (thread_.joinable()) thread_.join();
        return fired_;
    }

private:
    OpenWatch(int fd, int nth, std::function<void()> change) : fd_(fd), nth_(nth), change_(std::move(change)) {
        thread_ = std::thread([this] { run(); });
    }

    void run() {
        for (int seen = 1; seen <= nth_; ++seen) {
            pollfd ready{fd_, POLLIN, 0};
            fanotify_event_metadata event{};
            if (::poll(&ready, 1, 10000) != 1 || ::read(fd_, &event, sizeof event) != sizeof event) break;
            if (seen == nth_) {
                change_();
                fired_ = true;
            }
            const fanotify_response allow{event.fd, FAN_ALLOW};
            (void)!::write(fd_, &allow, sizeof allow);
            if (event.fd >= 0) ::close(event.fd);
        }
        // Closing the group lets every open it would hold go on.
        ::close(fd_);
    }

    int fd_;
    int nth_;
    std::function<void()> change_;
    bool fired_ = false;
    std::thread thread_;
};

}  // namespace stonehaven::testing
