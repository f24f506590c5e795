// The document's translation catalog work, apart from the rest: it needs the
// PO files' library, which some builds go without.
#include "document/rom_document.h"

namespace stonehaven {

TranslationExportResult RomDocument::export_translation() {
    return export_translation_catalog(*image_, static_cast<int>(listing_), *table_, *codec_);
}

ImportPlan RomDocument::plan_import(const PoCatalog& catalog, std::string_view file_name, bool partial,
                                    ImportFitting fitting) {
    ImportOptions options;
    options.layout = options_.layout;
    options.fitting = fitting;
    options.relocate = options_.relocate;
    options.compress = options_.compress;
    options.partial = partial;
    options.file_name = std::string(file_name);
    return plan_translation_import(*image_, catalog, *codec_, options);
}

Changed<ImportWriteResult> RomDocument::import_translation(ImportPlan& plan) {
    Changed<ImportWriteResult> written;
    if (!is_open()) {
        written.error = "no ROM file is open";
        return written;
    }
    static_cast<ImportWriteResult&>(written) = write_translation_import(*image_, plan);
    // Written or not, the listing is read anew: a failure's reason says what
    // became of the image.
    written.change = listing_changed();
    return written;
}

}  // namespace stonehaven
