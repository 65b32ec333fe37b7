// The target layouts, field by field: the exact list of fields, in order, that the current
// version of the register expects in each data file. Position matters: the run compares a
// stored table with its layout position by position, and the catalogue's index field numbers
// refer to these positions.
#include "catalogue/layouts.h"

#include "platform/runtime/settings.h"

namespace catalogue {

using platform::dbf::Structure;

namespace {

// Field names are written in lower case; the table file stores them in upper case.
// CONTROLE
const Structure kControle = {
    {"ct_mes", 'N', 2, 0},    {"ct_ano", 'N', 4, 0},    {"ct_data", 'D', 8, 0},    {"ct_razao", 'C', 40, 0},
    {"ct_ender", 'C', 40, 0}, {"ct_compl", 'C', 30, 0}, {"ct_cidade", 'C', 20, 0}, {"ct_uf", 'C', 2, 0},
    {"ct_cep", 'C', 8, 0},    {"ct_cgc", 'C', 14, 0},   {"ct_ativ", 'N', 5, 0},    {"ct_emp", 'N', 3, 0},
    {"ct_resp1", 'C', 35, 0}, {"ct_resp2", 'C', 35, 0}, {"ct_resp3", 'C', 35, 0},  {"ct_juros", 'N', 6, 2},
    {"ct_tjuros", 'C', 1, 0}, {"ct_multa", 'N', 6, 2},  {"ct_ufatu", 'N', 15, 4},  {"ct_imulta", 'C', 1, 0},
    {"ct_iniatu", 'C', 1, 0}, {"ct_lei", 'C', 55, 0},   {"ct_pdesc", 'N', 6, 2},   {"ct_pdesc1", 'N', 6, 2},
};
// DATRIB
const Structure kDatrib = {
    {"tr_cod", 'N', 2, 0}, {"tr_nome", 'C', 40, 0}, {"tr_tipo", 'C', 1, 0}, {"tr_ant", 'N', 2, 0}, {"tr_sigla", 'C', 15, 0},
};
// INDICE
const Structure kIndice = {
    {"mesr", 'N', 2, 0}, {"anor", 'N', 4, 0}, {"ufp", 'N', 15, 4}, {"ufir", 'N', 15, 4}, {"btntr", 'N', 15, 4},
};
// TABDIV
const Structure kTabdiv = {
    {"codigo", 'N', 2, 0}, {"descr", 'C', 17, 0}, {"tipo", 'C', 1, 0}, {"clant", 'N', 2, 0}, {"codcont", 'N', 6, 0},
};
// CADDIV
const Structure kCaddiv = {
    {"tributo", 'N', 2, 0}, {"codcon", 'N', 6, 0},   {"unid", 'N', 3, 0},    {"dv", 'C', 1, 0},        {"contrib", 'C', 45, 0},
    {"c_setor", 'N', 6, 0}, {"c_quadra", 'N', 3, 0}, {"c_lote", 'N', 4, 0},  {"c_unid", 'N', 3, 0},    {"codant", 'N', 14, 0},
    {"dvant", 'C', 1, 0},   {"ativid", 'C', 40, 0},  {"c_ativ", 'N', 3, 0},  {"cadastro", 'C', 12, 0}, {"ender", 'C', 36, 0},
    {"nro", 'N', 5, 0},     {"compl", 'C', 35, 0},   {"loteam", 'C', 35, 0}, {"quadral", 'C', 3, 0},   {"lotel", 'C', 3, 0},
    {"iimp", 'N', 1, 0},    {"itax", 'N', 1, 0},     {"uti", 'N', 2, 0},     {"cla", 'N', 2, 0},       {"tipo", 'C', 1, 0},
    {"area", 'N', 8, 2},    {"eend", 'C', 30, 0},    {"enro", 'N', 5, 0},    {"ecompl", 'C', 30, 0},   {"ebairro", 'C', 18, 0},
    {"ecep", 'C', 8, 0},    {"euf", 'C', 2, 0},      {"ecid", 'C', 23, 0},
};
// DIVATI
const Structure kDivati = {
    {"tributo", 'N', 2, 0},   {"codcon", 'N', 6, 0},    {"unid", 'N', 3, 0},   {"exer", 'N', 4, 0},     {"seq", 'N', 2, 0},
    {"certidao", 'N', 6, 0},  {"livro", 'N', 4, 0},     {"folha", 'N', 5, 0},  {"qtlanc", 'N', 2, 0},   {"qtpag", 'N', 2, 0},
    {"parcelas", 'C', 12, 0}, {"dtvenc", 'D', 8, 0},    {"dtinsc", 'D', 8, 0}, {"cmoeda", 'N', 2, 0},   {"tipimo", 'C', 1, 0},
    {"tcons", 'N', 6, 0},     {"vr_orig", 'N', 12, 2},  {"princ", 'N', 12, 2}, {"processo", 'N', 8, 0}, {"anoproc", 'N', 4, 0},
    {"devedor", 'C', 40, 0},  {"cod1", 'N', 2, 0},      {"val1", 'N', 12, 2},  {"vuf1", 'N', 14, 4},    {"cod2", 'N', 2, 0},
    {"val2", 'N', 12, 2},     {"vuf2", 'N', 14, 4},     {"cod3", 'N', 2, 0},   {"val3", 'N', 12, 2},    {"vuf3", 'N', 14, 4},
    {"cod4", 'N', 2, 0},      {"val4", 'N', 12, 2},     {"vuf4", 'N', 14, 4},  {"cod5", 'N', 2, 0},     {"val5", 'N', 12, 2},
    {"vuf5", 'N', 14, 4},     {"cod6", 'N', 2, 0},      {"val6", 'N', 12, 2},  {"vuf6", 'N', 14, 4},    {"cod7", 'N', 2, 0},
    {"val7", 'N', 12, 2},     {"vuf7", 'N', 14, 4},     {"cod8", 'N', 2, 0},   {"val8", 'N', 12, 2},    {"vuf8", 'N', 14, 4},
    {"cod9", 'N', 2, 0},      {"val9", 'N', 12, 2},     {"vuf9", 'N', 14, 4},  {"multa", 'N', 12, 2},   {"juros", 'N', 12, 2},
    {"corr", 'N', 12, 2},     {"diversos", 'N', 12, 2}, {"extra", 'N', 12, 2}, {"valbai", 'N', 12, 2},  {"datbai", 'D', 8, 0},
    {"banco", 'N', 5, 0},     {"lote", 'N', 4, 0},      {"tdoc", 'C', 1, 0},   {"ndoc", 'N', 6, 0},     {"sit", 'N', 1, 0},
    {"fdesc", 'N', 8, 4},     {"aj_proc", 'N', 8, 0},   {"aj_ano", 'N', 4, 0}, {"aj_data", 'D', 8, 0},  {"flag_excl", 'C', 1, 0},
};
// DEBANT
const Structure kDebant = {
    {"tributo", 'N', 2, 0},  {"exer", 'N', 4, 0},   {"codcon", 'N', 6, 0},  {"unid", 'N', 3, 0},    {"dv", 'C', 1, 0},
    {"contrib", 'C', 45, 0}, {"arter", 'N', 9, 2},  {"arpre", 'N', 8, 2},   {"ardep", 'N', 7, 2},   {"zona", 'N', 3, 0},
    {"uti", 'N', 2, 0},      {"cla", 'N', 2, 0},    {"tipo", 'C', 1, 0},    {"cons", 'N', 1, 0},    {"testada", 'N', 7, 2},
    {"iimp", 'N', 1, 0},     {"itax", 'N', 1, 0},   {"vvterr", 'N', 12, 2}, {"vvpre", 'N', 12, 2},  {"qpar", 'N', 2, 0},
    {"moeda", 'C', 1, 0},    {"vrimp", 'N', 14, 4}, {"vrtaxa", 'N', 14, 4}, {"totlan", 'N', 14, 4},
};
// LANANT
const Structure kLanant = {
    {"tributo", 'N', 2, 0}, {"exer", 'N', 4, 0},   {"codcon", 'N', 6, 0}, {"unid", 'N', 3, 0},
    {"parcela", 'N', 2, 0}, {"dtvenc", 'D', 8, 0}, {"vrpar", 'N', 14, 4}, {"vrpago", 'N', 12, 2},
    {"dtbai", 'D', 8, 0},   {"banco", 'N', 3, 0},  {"sit", 'C', 1, 0},    {"flag_excl", 'C', 1, 0},
};
// DADEB
const Structure kDadeb = {
    {"db_trib", 'N', 2, 0},   {"db_nproc", 'N', 6, 0},   {"db_anop", 'N', 4, 0},    {"db_seq", 'N', 2, 0},
    {"db_debito", 'C', 1, 0}, {"db_qpar", 'N', 2, 0},    {"db_vrpar", 'N', 17, 4},  {"db_vrtot", 'N', 17, 4},
    {"db_nome", 'C', 45, 0},  {"db_tlog", 'C', 4, 0},    {"db_nlog", 'C', 30, 0},   {"db_num", 'N', 5, 0},
    {"db_compl", 'C', 20, 0}, {"db_cid", 'C', 15, 0},    {"db_uf", 'C', 2, 0},      {"db_cep", 'C', 8, 0},
    {"db_obs", 'C', 50, 0},   {"db_cadast", 'C', 20, 0}, {"db_dtreq", 'D', 8, 0},   {"db_dtcanc", 'D', 8, 0},
    {"db_tdiv", 'C', 1, 0},   {"db_dtexec", 'D', 8, 0},  {"db_vrexec", 'N', 12, 2},
};
// PLANC
const Structure kPlanc = {
    {"db_trib", 'N', 2, 0}, {"db_anop", 'N', 4, 0}, {"db_nproc", 'N', 6, 0},  {"db_seq", 'N', 2, 0},    {"lp_seqd", 'N', 3, 0},
    {"lp_cod", 'N', 6, 0},  {"lp_unid", 'N', 3, 0}, {"lp_exer", 'N', 4, 0},   {"lp_seq", 'N', 2, 0},    {"lp_sit", 'C', 1, 0},
    {"lp_cert", 'N', 6, 0}, {"lp_obs", 'C', 12, 0}, {"lp_vratu", 'N', 10, 2}, {"flag_excl", 'C', 1, 0},
};
// DAPAR
const Structure kDapar = {
    {"db_trib", 'N', 2, 0},    {"db_anop", 'N', 4, 0},    {"db_nproc", 'N', 6, 0},  {"db_seq", 'N', 2, 0},
    {"pa_parc", 'N', 2, 0},    {"pa_qtpar", 'N', 2, 0},   {"pa_dv", 'C', 1, 0},     {"pa_dtvenc", 'D', 8, 0},
    {"pa_cl1", 'N', 2, 0},     {"pa_vr1", 'N', 17, 4},    {"pa_cl2", 'N', 2, 0},    {"pa_vr2", 'N', 17, 4},
    {"pa_cl3", 'N', 2, 0},     {"pa_vr3", 'N', 17, 4},    {"pa_cl4", 'N', 2, 0},    {"pa_vr4", 'N', 17, 4},
    {"pa_cl5", 'N', 2, 0},     {"pa_vr5", 'N', 17, 4},    {"pa_cl6", 'N', 2, 0},    {"pa_vr6", 'N', 17, 4},
    {"pa_cl7", 'N', 2, 0},     {"pa_vr7", 'N', 17, 4},    {"pa_cl8", 'N', 2, 0},    {"pa_vr8", 'N', 17, 4},
    {"pa_vrparc", 'N', 17, 4}, {"pa_vrpago", 'N', 15, 2}, {"pa_corr", 'N', 15, 2},  {"pa_juro", 'N', 15, 2},
    {"pa_multa", 'N', 15, 2},  {"pa_desc", 'N', 15, 2},   {"pa_ufpag", 'N', 17, 4}, {"pa_dtpag", 'D', 8, 0},
    {"pa_flag", 'C', 1, 0},    {"pa_banco", 'N', 3, 0},   {"pa_lote", 'N', 4, 0},   {"pa_moeda", 'C', 1, 0},
    {"pa_dtdigb", 'D', 8, 0},  {"pa_oper", 'N', 6, 0},    {"flag_excl", 'C', 1, 0},
};
// A04TMP
const Structure kA04tmp = {
    {"tributo", 'N', 2, 0},  {"codcon", 'N', 6, 0},   {"unid", 'N', 3, 0},   {"exer", 'N', 4, 0},
    {"seq", 'N', 2, 0},      {"certidao", 'N', 6, 0}, {"dtvenc", 'D', 8, 0}, {"dtinsc", 'D', 8, 0},
    {"vr_orig", 'N', 12, 2}, {"valor", 'N', 12, 2},   {"fdesc", 'N', 8, 4},
};

}  // namespace

// The table joins both directions of lookup: a routine name leads to its layout, and a data file
// name leads there through the name builder_name_for makes. The builders also depend on it, since
// create_at_dbf looks up its own routine name here and takes the layout from the row it finds, not
// from the row it was called through. The name, layout and function in a row must therefore agree.
// If the "DAT_ESTR" row pointed at kControle, DAT_ESTR would create a table with the fields of
// CONTROLE.
const std::vector<LayoutBuilder>& layout_builders() {
  // Built once, on the first call, and never changed afterwards, so pointers to its rows stay good
  // while the program runs. A new row needs both names in the form normalise returns, because
  // lookups compare them exactly, and its routine name must be the first three letters of the file
  // name plus "_ESTR". Two files that begin with the same three letters cannot both be reached.
  // The nullptr layout works for KOVPW because KOV_ESTR has an empty body; a builder that goes
  // through create_at_dbf needs a real layout, which is dereferenced there without a test.
  static const std::vector<LayoutBuilder> builders = {
      {"CON_ESTR", "CONTROLE", &kControle, CON_ESTR}, {"DAT_ESTR", "DATRIB", &kDatrib, DAT_ESTR},
      {"IND_ESTR", "INDICE", &kIndice, IND_ESTR},     {"TAB_ESTR", "TABDIV", &kTabdiv, TAB_ESTR},
      {"CAD_ESTR", "CADDIV", &kCaddiv, CAD_ESTR},     {"DIV_ESTR", "DIVATI", &kDivati, DIV_ESTR},
      {"DEB_ESTR", "DEBANT", &kDebant, DEB_ESTR},     {"LAN_ESTR", "LANANT", &kLanant, LAN_ESTR},
      {"DAD_ESTR", "DADEB", &kDadeb, DAD_ESTR},       {"PLA_ESTR", "PLANC", &kPlanc, PLA_ESTR},
      {"DAP_ESTR", "DAPAR", &kDapar, DAP_ESTR},       {"A04_ESTR", "A04TMP", &kA04tmp, A04_ESTR},
      {"KOV_ESTR", "KOVPW", nullptr, KOV_ESTR},
  };
  return builders;
}

// A plain search from the first row on, so if two rows had the same name the later one would never
// be found. The result points into the shared table: the caller must not free it, and must test it
// for nullptr unless the name is known to have a row.
const LayoutBuilder* find_layout_builder(std::string_view name) {
  // Only the requested name is normalised, once before the loop; the names in the table are
  // compared as they are written.
  const std::string wanted = platform::Settings::normalise(name);
  // The loop variable has to be a reference. With a copy, &b would point to a local object that is
  // gone once the function returns.
  for (const auto& b : layout_builders())
    if (b.name == wanted) return &b;
  return nullptr;
}

// Works on the name's text alone and does not check that such a builder exists: "divati" gives
// "DIV_ESTR", and so does "DIVERSOS", which has no layout. It expects a bare file name, since a
// leading directory would supply the three letters instead.
std::string builder_name_for(std::string_view file_name) {
  // substr stops at the end of a shorter name instead of failing, so "AB" gives "AB_ESTR", which
  // finds no row.
  return platform::Settings::normalise(file_name.substr(0, 3)) + "_ESTR";
}

// Goes from file name to routine name to row, then confirms the row. A nullptr result has two
// meanings: the name is not in the table, or it is KOVPW, whose row exists without a layout. A
// caller that must tell them apart has to look at the row itself.
const Structure* layout_for_file(std::string_view file_name) {
  const LayoutBuilder* b = find_layout_builder(builder_name_for(file_name));
  // Three letters alone are not proof of a match, so the full name is compared too: "DATA" reaches
  // the DATRIB row through "DAT_ESTR" but is refused here. The null test must come first, as the
  // comparison reads the row.
  return b != nullptr && b->file_name == platform::Settings::normalise(file_name) ? b->layout : nullptr;
}

// For DATRIB the sum is 1 + 2 + 40 + 1 + 2 + 15 = 61 bytes. The result covers a single record,
// without the file's header.
int record_length(const Structure& s) {
  // Starting at 1 counts the deletion mark that precedes the fields of each record, so a layout
  // with no fields gives 1.
  int len = 1;
  // Decimals are not added, because a numeric field's width already includes its decimal places
  // and the point: "ufp" in INDICE, with width 15 and 4 decimals, adds 15.
  for (const auto& f : s) len += f.width;
  return len;
}

}  // namespace catalogue
