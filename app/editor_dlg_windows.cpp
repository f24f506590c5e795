// The main window's commands that open the other windows: Search, the TPT
// entry editor, Details, the listing dump, the About box and the novelty dialog.
#include "app/editor_dlg.h"

namespace stonehaven {

void CEditorDlg::on_search() {}

void CEditorDlg::on_edit_tpt_entry() {}

void CEditorDlg::on_view_details() {}

void CEditorDlg::on_dump_to_text_file() {}

void CEditorDlg::on_about() {}

void CEditorDlg::on_use_compression() {}

}  // namespace stonehaven
