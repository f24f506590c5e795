/*
 * Runs each operation on the wrapped RomDocument first and emits its signal afterwards, so that a
 * slot reading through rom() finds the new state.
 */
#include "app/editor_document.h"

namespace stonehaven {

EditorDocument::EditorDocument(QObject* parent) : QObject(parent) {}

EditorDocument::~EditorDocument() = default;

void EditorDocument::listing_changed() { Q_EMIT changed({ChangeScope::kListing, {}}); }

// Emits nothing, on success or failure; the windows hear of a new image from the rebuild() that
// follows.
DocumentOpen EditorDocument::open(const std::string& path) { return document_.open(path, ImageAccess::kWrite); }

void EditorDocument::close() {
    document_.close();
    listing_changed();
}

void EditorDocument::rebuild() {
    document_.rebuild();
    listing_changed();
}

void EditorDocument::set_options(const DocumentOptions& options) {
    document_.set_options(options);
    Q_EMIT settings_changed();
}

void EditorDocument::set_display_mode(DisplayMode mode) {
    document_.set_display_mode(mode);
    Q_EMIT settings_changed();
}

void EditorDocument::set_character_table(CharacterTable table) {
    document_.set_character_table(std::move(table));
    if (document_.has_listing()) listing_changed();
}

void EditorDocument::set_listing(Listing listing) {
    document_.set_listing(listing);
    // Goes out before the rows are rebuilt; changed() follows from rebuild().
    Q_EMIT settings_changed();
    if (document_.is_open()) rebuild();
}

}  // namespace stonehaven
