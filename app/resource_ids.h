// Numeric identifiers of the dialogs, controls, menu commands and pictures.
// Windows, menus and tests refer to controls and commands by these numbers.
#pragma once

namespace stonehaven::ids {

// Dialog templates and the menu.
inline constexpr int kAboutDialog = 100;
inline constexpr int kEditorDialog = 102;
inline constexpr int kMainMenu = 129;
inline constexpr int kDetailsDialog = 141;
inline constexpr int kSearchDialog = 153;
inline constexpr int kTptEntryDialog = 157;
inline constexpr int kGizmoDialog = 163;
inline constexpr int kTextLayoutDialog = 170;

// Icon and bitmaps.
inline constexpr int kIcon = 128;
inline constexpr int kAboutBitmap = 133;    // 150 x 154, grinning cartoon face
inline constexpr int kRomBitmap = 145;      // 32 x 66, character figure
inline constexpr int kTopLineBitmap = 147;  // 480 x 2, line under the menu bar
inline constexpr int kEntryBitmap = 148;    // 64 x 64, toolbox and machine
inline constexpr int kPointerBitmap = 149;  // 32 x 32, computer screen
inline constexpr int kDividerBitmap = 150;  // 250 x 2, etched divider line
inline constexpr int kGizmoBitmap = 164;    // 48 x 48, face with an open mouth

// Standard buttons.
inline constexpr int kOk = 1;
inline constexpr int kCancel = 2;

// Main window (dialog 102).
inline constexpr int kEditBox = 1001;
inline constexpr int kApplyButton = 1002;
inline constexpr int kSizeStatus = 1030;
inline constexpr int kLineStatus = 1046;
inline constexpr int kEntrySize = 1047;
inline constexpr int kEntryList = 32774;
inline constexpr int kLayoutPreview = 1070;

// Menu commands (menu 129).
inline constexpr int kCmdOpen = 32771;
inline constexpr int kCmdClose = 32772;
inline constexpr int kCmdExit = 32773;
inline constexpr int kCmdUndo = 57643;
inline constexpr int kCmdCut = 57635;
inline constexpr int kCmdCopy = 57634;
inline constexpr int kCmdPaste = 57637;
inline constexpr int kCmdSearch = 32794;
inline constexpr int kCmdExpandRom = 32797;
inline constexpr int kCmdEditTptEntry = 32798;
inline constexpr int kCmdViewDetails = 32780;
inline constexpr int kCmdDumpToTextFile = 32800;
inline constexpr int kCmdPointerListing = 32778;
inline constexpr int kCmdRawListing = 32779;
inline constexpr int kCmdExpandedListing = 32799;
inline constexpr int kCmdDisplayTextAndCodes = 32795;
inline constexpr int kCmdDisplayCodesOnly = 32796;
inline constexpr int kCmdUseCompression = 32775;
inline constexpr int kCmdPreventOverwrites = 32776;
inline constexpr int kCmdHelp = 32777;
inline constexpr int kCmdAbout = 32774;
inline constexpr int kCmdStandardHelp = 57670;
// Commands beside the original menu's.
inline constexpr int kCmdRedo = 57644;
inline constexpr int kCmdWriteHistory = 32801;
inline constexpr int kCmdKeepHistory = 32802;
inline constexpr int kCmdDictionaryCompression = 32803;
inline constexpr int kCmdExportTableFile = 32804;
inline constexpr int kCmdRelocateLonger = 32805;
inline constexpr int kCmdFreeSpaceMap = 32806;
inline constexpr int kCmdExportTranslation = 32807;
inline constexpr int kCmdImportTranslation = 32808;
inline constexpr int kCmdCreatePatch = 32810;
inline constexpr int kCmdApplyPatch = 32811;
inline constexpr int kCmdWrapText = 32812;
inline constexpr int kCmdTextLayout = 32813;
inline constexpr int kCmdExportTranslationOriginal = 32814;
// Commands of the main window's keys and its remembered files.
inline constexpr int kCmdApplyChanges = 32820;  // Edit > Apply Changes, as button 1002
inline constexpr int kCmdFilterRows = 32821;    // Edit > Filter: the filter box above the list
inline constexpr int kCmdRecentFiles = 32822;   // File > Recent Files (a submenu)
inline constexpr int kCmdClearRecentFiles = 32823;
inline constexpr int kCmdCharacterTable = 32824;  // Options > Character Table...

// Details window (dialog 141).
inline constexpr int kDetailsTab = 1043;

// Search (dialog 153).
inline constexpr int kFindButton = 1049;
inline constexpr int kSearchText = 1050;

// TPT entry editor (dialog 157).
inline constexpr int kTptAddress = 1052;
inline constexpr int kTptSprite = 1053;
inline constexpr int kTptMovement = 1054;

// Text Layout (dialog 170): the line width, the lines per window and the
// width of each kind of inserted text, kLayoutInsertWidth + its index.
inline constexpr int kLayoutLineWidth = 1071;
inline constexpr int kLayoutLines = 1072;
inline constexpr int kLayoutInsertWidth = 1073;
inline constexpr int kLayoutDefaults = 1080;

// About box (dialog 100).
inline constexpr int kAboutPicture = 1025;

// Novelty dialog (dialog 163).
inline constexpr int kGizmoSlider = 1053;
inline constexpr int kGizmoSpin = 1054;
inline constexpr int kGizmoCheck = 1055;
inline constexpr int kGizmoAddress = 1056;
inline constexpr int kGizmoDate = 1058;
inline constexpr int kGizmoMonkeyBait = 1059;
inline constexpr int kGizmoEdit = 1060;

}  // namespace stonehaven::ids
