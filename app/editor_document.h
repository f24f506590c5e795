// The editor's document: the library's RomDocument (the image, the listing,
// the settings and every change to them) in a QObject, so that each window
// hears of every change from one signal. The windows read the document through
// rom() and change it only through the methods here; they keep no copy of what
// it holds, only what they show of it.
#pragma once

#include <QObject>
#include <string>
#include <utility>

#include "document/rom_document.h"

namespace stonehaven {

class EditorDocument : public QObject {
    Q_OBJECT

public:
    explicit EditorDocument(QObject* parent = nullptr);
    ~EditorDocument() override;

    // For reading. Decoding moves the codec's flags, so the reads are not const.
    RomDocument& rom() { return document_; }
    const RomDocument& rom() const { return document_; }

    // Opens the image for writing (see RomDocument::open); on success the
    // listing is the pointer table, not yet built: rebuild() follows.
    DocumentOpen open(const std::string& path);
    void close();
    // Builds the listing anew.
    void rebuild();

    // The settings; each change emits settings_changed() (and a new listing,
    // built, changed() as well).
    void set_options(const DocumentOptions& options);
    void set_display_mode(DisplayMode mode);
    // Chooses the listing and, with an image open, builds it.
    void set_listing(Listing listing);
    // The character table from now on (see RomDocument::set_character_table);
    // with a listing built, emits changed() for the whole listing, whose rows
    // and entries every view shows anew through it.
    void set_character_table(CharacterTable table);

    // Makes one of the document's changes (apply_text, write_tpt, expand,
    // apply_patch, import_translation, undo, redo) and emits changed() with
    // what it did: change(&RomDocument::undo).
    template <typename Result, typename... Params, typename... Args>
    Result change(Result (RomDocument::*method)(Params...), Args&&... args) {
        Result result = (document_.*method)(std::forward<Args>(args)...);
        Q_EMIT changed(result.change);
        return result;
    }

Q_SIGNALS:
    // After every change made here, written or not: what it did to the
    // listing. The write history, the image's size and the listing chosen (the
    // pointer table after open and close, or when the expanded area went) may
    // have changed with any of them.
    void changed(const stonehaven::DocumentChange& change);
    void settings_changed();

private:
    void listing_changed();

    RomDocument document_;
};

}  // namespace stonehaven
