// The document's translation catalog work, apart from the rest: it needs the
// PO files' library, which some builds go without.
#include "document/rom_document.h"

namespace stonehaven {

TranslationExportResult RomDocument::export_translation() {
    return export_translation_catalog(*image_, static_cast<int>(listing_), *table_, *codec_);
}

TranslationExportResult RomDocument::export_translation(ByteView original) {
    return export_translation_against(*image_, original, static_cast<int>(listing_), *codec_);
}

OriginalResult RomDocument::original_from_history() const {
    if (!is_open()) {
        OriginalResult result;
        result.error = "no ROM file is open";
        return result;
    }
    return stonehaven::original_from_history(*image_);
}

ImportPlan RomDocument::plan_import(const PoCatalog& catalog, std::string_view file_name, bool partial,
                                    ImportFitting fitting) {
    const ImportFile file{&catalog, std::string(file_name)};
    return plan_import(std::span(&file, 1), {partial, fitting, std::nullopt});
}

ImportPlan RomDocument::plan_import(std::span<const ImportFile> files, const DocumentImport& how) {
    ImportOptions options;
    options.layout = options_.layout;
    options.fitting = how.fitting;
    options.relocate = options_.relocate;
    options.compress = options_.compress;
    options.partial = how.partial;
    options.original = how.original;
    if (files.size() == 1) options.file_name = files.front().name;
    return plan_translation_import(*image_, files, *codec_, options);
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
