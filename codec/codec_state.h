// The state that the decoder carries from one call to the next: the dictionary,
// the two flags and the character table in use. One CodecState per editor (or
// per command-line run); a test starts from a fresh one, with the game's table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "codec/charset.h"
#include "codec/text_dictionary.h"

namespace stonehaven {

// Buffers are sized as the game tools always sized them; a rendering keeps room
// for a terminating zero, so it holds at most capacity - 1 characters.
inline constexpr std::size_t kTextBufferSize = 4000;          // bracket/plain text
inline constexpr std::size_t kInterpreterBufferSize = 12000;  // interpreter text

// A string that never grows past a fixed number of characters: appends beyond
// that are cut off.
class BoundedText {
public:
    explicit BoundedText(std::size_t buffer_size) : max_length_(buffer_size - 1) { text_.reserve(max_length_); }
    void clear() { text_.clear(); }
    void append(std::string_view piece) {
        const std::size_t room = max_length_ - text_.size();
        text_.append(piece.substr(0, room));
    }
    void push_back(char c) {
        if (text_.size() < max_length_) text_.push_back(c);
    }
    // Appends UTF-8, cut (where it must be) before a character, never inside one.
    void append_utf8(std::string_view piece) {
        std::size_t room = max_length_ - text_.size();
        if (piece.size() > room) {
            while (room > 0 && (static_cast<unsigned char>(piece[room]) & 0xC0) == 0x80) --room;
        }
        text_.append(piece.substr(0, room));
    }
    const std::string& str() const { return text_; }
    // Hands the text over, leaving this one empty.
    std::string release() { return std::exchange(text_, {}); }
    std::size_t size() const { return text_.size(); }
    std::size_t max_length() const { return max_length_; }

private:
    std::size_t max_length_;
    std::string text_;
};

struct CodecFlags {
    // 1 while nothing of the entry being decoded has been rendered yet.
    int first_token = 1;
    // 1 when the last control code decoded (in any entry) had a description.
    // Carries over from one decode to the next, never reset by a decode.
    int last_code_described = 0;
};

struct CodecState {
    TextDictionary dictionary;
    CodecFlags flags;
    // Which character each printable byte shows: the decoder's hex groups
    // follow it, and every conversion to and from Unicode goes through it.
    CharacterTable table;
};

}  // namespace stonehaven
