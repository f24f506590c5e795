// The game's text between the library and Qt: every character through the
// character table in use (codec/charset.h), the one mapping between the game's
// bytes and Unicode, by way of UTF-8. With the game's own table that is the
// Latin-1 mapping, so every byte value 0 to 255 survives a trip through the
// widgets.
#pragma once

#include <QByteArray>
#include <QString>
#include <string>
#include <string_view>

#include "app/latin1_text.h"
#include "codec/charset.h"

namespace stonehaven {

// Plain text (a row, a dictionary string) for a widget.
inline QString game_qstring(std::string_view text, const CharacterTable& table) {
    return utf8_qstring(game_text_to_utf8(text, table));
}

// Bracket text for a widget: the groups' digits as ASCII.
inline QString bracket_qstring(std::string_view text, const CharacterTable& table) {
    return utf8_qstring(bracket_text_to_utf8(text, table));
}

// Typed bracket text back into the library's text. A character the table does
// not have stays in it, listed in `foreign`, for the strict check to name. Qt
// never hands over malformed UTF-8: the conversion fails only for a combining
// mark that makes no letter with the character before it.
inline Utf8Decoded typed_game_text(const QString& text, const CharacterTable& table) {
    const QByteArray utf8 = text.toUtf8();
    return utf8_to_game_text(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())), table,
                             ForeignCharacters::kKept);
}

}  // namespace stonehaven
