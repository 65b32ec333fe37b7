// The names of the process-wide settings that pass between routines, each said once here with
// who writes it and who reads it. The settings store holds any name (the settings file and the
// fill expressions bring names of their own); these are the ones the program's code uses.
// Those beginning with "DRV" are what the settings file keeps.
#pragma once

#include <string_view>

namespace platform::setting {

// The working directories, each ending in a separator. Written: start-up (the current
// directory; DRVEXE the program's own), the settings file of earlier runs and the directories
// form. Read: the directories form, the run (tables, indexes, password and printers tables) and
// the conversion.
inline constexpr std::string_view DRVDBF = "DRVDBF";  // data tables
inline constexpr std::string_view DRVNTX = "DRVNTX";  // index files
inline constexpr std::string_view DRVERR = "DRVERR";  // support files: the printers table
inline constexpr std::string_view DRVEXE = "DRVEXE";  // the password table and the settings file

// Switches of the toolkit and the form engine. Written: start-up. DRVAUTOHEL also by Alt-F1 in
// the vertical menu and the field reader. Read: DRVAUTOHEL by the read loop and the field
// reader (automatic field help), DRVMENUCEN by the message box (centred choice lists).
inline constexpr std::string_view DRVAUTOHEL = "DRVAUTOHEL";
inline constexpr std::string_view DRVMENUCEN = "DRVMENUCEN";
// Kept for the register's other programs: sound, pointer and font. Written: start-up only.
inline constexpr std::string_view DRVSOM = "DRVSOM";
inline constexpr std::string_view DRVMOUSE = "DRVMOUSE";
inline constexpr std::string_view DRVFONTE = "DRVFONTE";
// The fill character of the title screen's background. Written and read: start-up.
inline constexpr std::string_view DRVCARA = "DRVCARA";

// The colour scheme, a text and a title colour for each kind of screen. Written: start-up (the
// toolkit's table of start-up colours), the settings file; the field reader lends the help
// colours to DRVCORBOX and DRVTITBOX while a field's help box is up. Read: the message box, the
// vertical menu, the box move, the title screen, the directories form, the context help.
inline constexpr std::string_view DRVCORPAD = "DRVCORPAD";  // title screen's background
inline constexpr std::string_view DRVTITPAD = "DRVTITPAD";
inline constexpr std::string_view DRVCORBOX = "DRVCORBOX";  // boxes left on the screen
inline constexpr std::string_view DRVTITBOX = "DRVTITBOX";
inline constexpr std::string_view DRVCORMSG = "DRVCORMSG";  // input boxes
inline constexpr std::string_view DRVTITMSG = "DRVTITMSG";
inline constexpr std::string_view DRVCORENF = "DRVCORENF";  // messages that wait
inline constexpr std::string_view DRVTITENF = "DRVTITENF";
inline constexpr std::string_view DRVCORGET = "DRVCORGET";  // choice lists, the active field
inline constexpr std::string_view DRVTITGET = "DRVTITGET";
inline constexpr std::string_view DRVCORTEL = "DRVCORTEL";  // the directories form
inline constexpr std::string_view DRVTITTEL = "DRVTITTEL";
inline constexpr std::string_view DRVCORHLP = "DRVCORHLP";  // help boxes
inline constexpr std::string_view DRVTITHLP = "DRVTITHLP";

// The frame string of every box. Written: start-up. Read: the message box, the title screen,
// the directories form, the context help.
inline constexpr std::string_view MOLD = "MOLD";
// The Enter glyph the message box names in its prompt. Written: the message box when missing.
// Read: the message box, the box move.
inline constexpr std::string_view GCR = "GCR";

// Fixed values of start-up: the number of tables the run walks (NSS), the names on the title
// screen (NEMP, NSIS) and the base name of the register's files (ARQGERAL). Written: start-up.
// Read: the run (NSS), the title screen (NEMP, NSIS), start-up and the directories form
// (ARQGERAL).
inline constexpr std::string_view NSS = "NSS";
inline constexpr std::string_view NEMP = "NEMP";
inline constexpr std::string_view NSIS = "NSIS";
inline constexpr std::string_view ARQGERAL = "ARQGERAL";
// The program's own path. Written and read: start-up.
inline constexpr std::string_view EXE = "EXE";
// The settings file's path. Written: start-up. Read: start-up (restore) and the message box
// (a moved box saves its place).
inline constexpr std::string_view ARQCONF = "ARQCONF";

// The password table's path and its index's base path. Written: the directories form.
// Read: the run; NTXPW also by the catalogue (element 7 of entry 13).
inline constexpr std::string_view DBFPW = "DBFPW";
inline constexpr std::string_view NTXPW = "NTXPW";

// The catalogue, an array of 13 positional entries (catalogue/catalogue.h describes them).
// Written: the catalogue builders. Read: the catalogue's readers, STOREALL.
inline constexpr std::string_view SISTEMA = "SISTEMA";
// Element positions of a catalogue entry (1-based, as the register's programs index them) and
// the columns of a field descriptor row (element 12): the shape the catalogue builds and
// STOREALL reads.
enum CatalogueElement {
  kShortTitle = 1,
  kLongTitle,
  kIndexKeys,
  kIndexTitles,
  kIndexFields,
  kFileName,
  kIndexFiles,
  kDetailTables,
  kMasterLinks,
  kWindow,
  kSettings,
  kFieldRows,
  kDisplayRows,
};
enum DescriptorColumn {
  kPicture = 1,
  kLabel,
  kLookup,
  kDefault,
  kPreEdit,
  kValidation,
  kHelp,
};
// The catalogue entry being worked on. Written: the run. Read: the conversion, the message
// box (remembered box places), STOREALL.
inline constexpr std::string_view OP_SIS = "OP_SIS";
// The menu option of the register's other programs. Written: never by this program. Read: the
// field reader.
inline constexpr std::string_view OP_MENU = "OP_MENU";
// The context help's code. Written: the run, the directories form, the conversion, the box
// move (for the time it runs). Read: the context help, the box move.
inline constexpr std::string_view COD_SOS = "COD_SOS";
// The path of the table a layout builder creates. Written: the conversion. Read: the layout
// builders.
inline constexpr std::string_view DBF = "DBF";

// The run's exchange with the conversion: the old and new structure lists and the waiting
// message. Written: the run. Read: the conversion (ESTRU_NOV only by fill expressions that name
// it).
inline constexpr std::string_view ESTRU_VEL = "ESTRU_VEL";
inline constexpr std::string_view ESTRU_NOV = "ESTRU_NOV";
inline constexpr std::string_view MSG_VERI = "MSG_VERI";
// The conversion's fill expressions, their count and the field chosen in the list. Written
// and read: the conversion.
inline constexpr std::string_view CPS_ = "CPS_";
inline constexpr std::string_view QTCPS = "QTCPS";
inline constexpr std::string_view OP_CAMPO = "OP_CAMPO";

// The message box's working values, shown by name to the routines it calls and given back
// when it closes. Written: the message box (ROLA_CX also by the vertical menu and the input
// box's Alt-F8). Read: the vertical menu (COR_OP, ROLA_CX), the input field (CA_M).
inline constexpr std::string_view L_MSG = "L_MSG";      // the formatted lines
inline constexpr std::string_view COR_OP = "COR_OP";    // the box's text colour
inline constexpr std::string_view TIT_OP = "TIT_OP";    // the box's title colour
inline constexpr std::string_view CA_M = "CA_M";        // the value an input box edits
inline constexpr std::string_view ROLA_CX = "ROLA_CX";  // Alt-F8: the box is to move
// The help display state of the field being read. Written and read: the field reader.
inline constexpr std::string_view IM_AJ_AT_ = "IM_AJ_AT_";

}  // namespace platform::setting
