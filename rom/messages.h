// The system's own message texts and captions, shared by the editor and the
// command-line tool. Written once, exactly as the user sees them.
#pragma once

#include <string_view>

namespace stonehaven::messages {

inline constexpr std::string_view kBadRomText = "This is an unrecognized ROM.";
inline constexpr std::string_view kBadRomCaption = "Bad ROM";
inline constexpr std::string_view kForeignRomText = "This program does not work with the Harbor 2 ROM.";
inline constexpr std::string_view kForeignRomCaption = "Harbor 2 ROM Not Supported";

inline constexpr std::string_view kBracketErrorText =
    "A bracket error was detected.  Make sure all brackets are correct and try again.";
inline constexpr std::string_view kTooLargeText =
    "The new text is larger than the old text.\nShorten the text, or uncheck the Prevent Overwrite box.";
inline constexpr std::string_view kPreWriteErrorCaption = "Pre-Write Error";

inline constexpr std::string_view kExpandedText = "ROM expanded to 0x4001FF bytes.\nHave a nice day!";
inline constexpr std::string_view kExpandedCaption = "ROM Expanded";

inline constexpr std::string_view kStringNotFoundText = "String not found.";
inline constexpr std::string_view kStringNotFoundCaption = "String not found";

// "Text has been dumped to %s!\nHave a nice day!" with the dump's file name.
inline constexpr std::string_view kDumpedTextStart = "Text has been dumped to ";
inline constexpr std::string_view kDumpedTextEnd = "!\nHave a nice day!";
inline constexpr std::string_view kDumpedCaption = "Text dumped";

inline constexpr std::string_view kTitleNoFile = "StoneHaven Text Editor 3.0 - No File Loaded";
inline constexpr std::string_view kTitleFileLoaded = "StoneHaven Text Editor 3.0 - File Loaded";

}  // namespace stonehaven::messages
