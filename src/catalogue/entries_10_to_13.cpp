// Entries 10 to 13 of the catalogue: the instalment agreement's charges and instalments, the
// temporary debt table and the password table with its access-rights rows.
// Each field descriptor row is picture, label, lookup, default, pre-edit, validation, help.
#include "catalogue/entries.h"
#include "platform/text/cp437.h"

namespace catalogue {

// The file builds two pieces of read-only data, each on its first use and kept for the rest of the
// run: the help text for access-rights fields and the descriptors of entries 10 to 13. The help
// text is joined into one static string, and the password table's twelve rights fields then
// receive it through a view, so it has to exist before the table is built. Expressions for keys,
// lookups and validations are stored as plain text, so a misspelt field or table name still
// compiles. Both functions return references to their statics, and later calls give back the same
// objects.
const std::string& rights_help_text() {
  // Letters of the routines that can be denied to a user; a rights field holds such letters.
  static const std::string text = [] {
    // Each of the nineteen routine letters is used once, which lets a single character in a rights
    // field identify one routine. Where the letter is not the word's initial, a capital inside the
    // word points to it, as in eXporta and totaliZa. The spaces are part of the layout: the second
    // routine of a row starts at offset 14, for example after "P. Procura" (10 characters) and 4
    // blanks. Lines with accented letters go through cp437, since an accented letter is one byte
    // in that code page but two in UTF-8; the remaining lines are plain ASCII and need no
    // conversion.
    const char* const lines[] = {
        cp437<"DIGITE INICIAIS DAS ROTINAS CERCEADAS AO USUÅRIO">, cp437<"P. Procura    F. Filtragem    D. Digitaçäo     ">,
        "M. Modifica   E. Exclui       R. Recupera      ",         cp437<"V. Vê global  N. Nova coluna  A. Apaga coluna  ">,
        "I. Imprime    O. Ordena       Q. Quantifica    ",         "L. Localiza   G. Global       C. Congela Colunas",
        "T. Tamanho    J. nova Janela X. eXporta       ",          "Z. totaliZa                                    ",
    };
    // Starts empty and grows by one text line and one bar per pass. It is local to the lambda,
    // which runs once, when the static string is initialised, so no half-joined text can be seen
    // by a caller.
    std::string joined;
    // The bar is the line separator, so none of the texts may contain one: a bar inside a line
    // would split it in two. It is added after the last line as well, so eight lines give eight
    // bars and the result ends with a bar. The append takes a plain character pointer and stops at
    // the first zero byte, so each text has to be zero-terminated.
    for (const char* line : lines) joined.append(line).append("|");
    // Returning by value hands the finished string to the static, which owns it from then on;
    // nothing refers back to the lambda's local variable or to the array of line pointers.
    return joined;  // the ninth line, after the last "|", is empty
  }();
  // The reference stays valid after the call because the string is static, and it is const, so the
  // characters that views point to are not changed through it. Returning a local string here would
  // leave the view taken in entries_10_to_13 pointing at freed memory.
  return text;
}

// Builds the descriptors of the last four tables on the first call and returns the same vector
// afterwards. The language guarantees that a function-local static is initialised once even if
// several threads make the first call together. Positions count from zero within this list, so
// entry 10 is at index 0 and entry 13 at index 3; code that works with catalogue numbers has to
// allow for the nine entries held in the other list.
const std::vector<EntryData>& entries_10_to_13() {
  // Has to stand before the table, whose initialiser reads it twelve times. The view owns nothing
  // and relies on the static string inside rights_help_text. That string is finished before this
  // view and before the table, and statics are destroyed in reverse order of completion, so it
  // also outlives both at program exit.
  static const std::string_view kRights = rights_help_text();
  // A field row holds no field name, only the trailing comment does, so position is what
  // identifies a field. Index rows rely on it: their third string lists two-digit field numbers in
  // key order. In DAPAR2, "323435" means fields 32, 34 and 35, that is pa_dtpag, pa_banco and
  // pa_lote. Inserting a row means renumbering such strings. In KOVPW, rights fields 4 to 15
  // follow catalogue order, field n standing for entry n - 3: field 4 is CONTROLE, entry 1, and
  // field 15 is A04TMP, entry 12. Moving an entry therefore means moving its rights row too.
  static const std::vector<EntryData> entries = {
      // Entry 10: PLANC.
      {
          "Lanctos do Parcelamento",
          "Lancamentos do Parcelamento",
          {
              {"STR(db_trib,02,00)+STR(db_anop,04,00)+STR(db_nproc,06,00)+STR(db_seq,02,00)+STR(lp_seqd,03,00)", "Processo",
               "0102030405", "PLANC1"},
              {"STR(db_trib,02,00)+STR(lp_cod,06,00)+STR(lp_unid,03,00)+STR(lp_exer,04,00)+STR(lp_seq,02,00)", "Trib.+Identif.",
               "0106070809", "PLANC2"},
          },
          "PLANC",
          {},
          {"DADEB->db_trib", "DADEB->db_anop", "DADEB->db_nproc", "DADEB->db_seq"},
          {1, 1, 8, 1, 23, 78, 3, 8},
          3,
          true,
          {
              {"99", "Tributo", "", "", "", "I", ""},                                            // 1 db_trib
              {"9999", "Ano Proc.", "", "", "", "I", ""},                                        // 2 db_anop
              {"999999", "N.Proc.", "", "", "", "I", ""},                                        // 3 db_nproc
              {"99", "Seq.", "", "", "", "I", ""},                                               // 4 db_seq
              {"999", "Seq.", "", "1", "", cp437<"lp_seqd>0~SEQ. näo aceitável">, "Sequencia"},  // 5 lp_seqd
              {"999999", "Codigo",
               "VDBF(6,22,20,77,'DIVATI',{'codcon','unid','exer','seq','certidao'},1,'ret_deb',[empty(datbai) .and. dadeb->db_trib=tributo])",
               "", "", cp437<"lp_cod>0~CODIGO näo aceitável">, "Cod. Contribuinte"},  // 6 lp_cod
              {"999", "Unid", "", "", "", "", "Unidade"},                             // 7 lp_unid
              {"9999", "Exer", "VDBF(6,22,20,77,'A04TMP',{'exer','seq','certidao','valor','dtvenc','dtinsc'},1,'ret_dados',[])",
               "", "gera_div(db_trib,lp_cod,lp_unid)", cp437<"lp_exer>0~EXER näo aceitável">,
               "Exercicio da Divida"},                               // 8 lp_exer
              {"99", "Seq", "", "", "", "", "Sequencia"},            // 9 lp_seq
              {"", "S", "", "", "", "", "Situacao"},                 // 10 lp_sit
              {"999999", "Certidao", "", "", "", "", "Certidao"},    // 11 lp_cert
              {"", "Observacao", "", "", "", "", "Observacao"},      // 12 lp_obs
              {"", "Vr.Atual", "", "", "", "", "Valor Atualizado"},  // 13 lp_vratu
              {"!", "Flag", "", "", "", "I", ""},                    // 14 flag_excl
          },
          {},
      },
      // Entry 11: DAPAR.
      {
          "Parcelas do Parcelamento",
          "Parcelas do Parcelamento",
          {
              {"STR(db_trib,02,00)+STR(db_anop,04,00)+STR(db_nproc,06,00)+STR(db_seq,02,00)+STR(pa_parc,02,00)", "Controle",
               "0102030405", "DAPAR1"},
              {"DTOS(pa_dtpag)+STR(pa_banco,03,00)+STR(pa_lote,04,00)", "Data Pgto", "323435", "DAPAR2"},
              {"STR(pa_lote,04,00)+DTOS(pa_dtpag)", "Lote Controle", "3532", "DAPAR3"},
          },
          "DAPAR",
          {},
          {"DADEB->db_trib", "DADEB->db_anop", "DADEB->db_nproc", "DADEB->db_seq"},
          {1, 1, 8, 0, 23, 79},
          3,
          true,
          {
              {"99", "Tributo", "", "", "", "I", ""},                                     // 1 db_trib
              {"9999", "Ano Proc.", "", "", "", "I", ""},                                 // 2 db_anop
              {"999999", "N.Proc.", "", "", "", "I", ""},                                 // 3 db_nproc
              {"99", "Seq.", "", "", "", "I", ""},                                        // 4 db_seq
              {"99", "Parcela", "", "", "", "", "Parcela"},                               // 5 pa_parc
              {"99", "Qt.Parc.", "", "", "", "", "Quantidade de Parcelas"},               // 6 pa_qtpar
              {"9", "DV", "", "", "", "", "Digito de Verificacao do Controle de Baixa"},  // 7 pa_dv
              {"@D", "Data Venc.", "", "", "", cp437<"!EMPT(pa_dtvenc)~Necessário informar DATA VENC.">,
               "Data do Vencimento"},  // 8 pa_dtvenc
              {"@Z 99", "Cod. Lanc.", "VDBF(6,52,20,77,'TABDIV',{'codigo','descr'},1,'codigo',[])", "", "",
               cp437<"PTAB(STR(pa_cl1,02,00),'TABDIV',1) .or. pa_cl1=0~COD. LANC. näo existe na tabela">,
               "Codigo do Lancamento"},                                                        // 9 pa_cl1
              {"@EZ 999,999,999,999.9999", "Valor Lancado", "", "", "", "", "Valor Lancado"},  // 10 pa_vr1
              {"@Z 99", "Cod. Lanc.", "VDBF(6,52,20,77,'TABDIV',{'codigo','descr'},1,'codigo',[])", "", "",
               cp437<"PTAB(STR(pa_cl2,02,00),'TABDIV',1) .or. pa_cl2=0~COD. LANC. näo existe na tabela">,
               "Codigo do Lancamento"},                                                        // 11 pa_cl2
              {"@EZ 999,999,999,999.9999", "Valor Lancado", "", "", "", "", "Valor Lancado"},  // 12 pa_vr2
              {"@Z 99", "Cod. Lanc.", "VDBF(6,52,20,77,'TABDIV',{'codigo','descr'},1,'codigo',[])", "", "",
               cp437<"PTAB(STR(pa_cl3,02,00),'TABDIV',1) .or. pa_cl3=0~COD. LANC. näo existe na tabela">,
               "Codigo do Lancamento"},                                                        // 13 pa_cl3
              {"@EZ 999,999,999,999.9999", "Valor Lancado", "", "", "", "", "Valor Lancado"},  // 14 pa_vr3
              {"@Z 99", "Cod. Lanc.", "VDBF(6,52,20,77,'TABDIV',{'codigo','descr'},1,'codigo',[])", "", "",
               cp437<"PTAB(STR(pa_cl4,02,00),'TABDIV',1) .or. pa_cl4=0~COD. LANC. näo existe na tabela">,
               "Codigo do Lancamento"},                                                        // 15 pa_cl4
              {"@EZ 999,999,999,999.9999", "Valor Lancado", "", "", "", "", "Valor Lancado"},  // 16 pa_vr4
              {"@Z 99", "Cod. Lanc.", "VDBF(6,52,20,77,'TABDIV',{'codigo','descr'},1,'codigo',[])", "", "",
               cp437<"PTAB(STR(pa_cl5,02,00),'TABDIV',1) .or. pa_cl5=0~COD. LANC. näo existe na tabela">,
               "Codigo do Lancamento"},                                                        // 17 pa_cl5
              {"@EZ 999,999,999,999.9999", "Valor Lancado", "", "", "", "", "Valor Lancado"},  // 18 pa_vr5
              {"@Z 99", "Cod. Lanc.", "VDBF(6,52,20,77,'TABDIV',{'codigo','descr'},1,'codigo',[])", "", "",
               cp437<"PTAB(STR(pa_cl6,02,00),'TABDIV',1) .or. pa_cl6=0~COD. LANC. näo existe na tabela">,
               "Codigo do Lancamento"},                                                        // 19 pa_cl6
              {"@EZ 999,999,999,999.9999", "Valor Lancado", "", "", "", "", "Valor Lancado"},  // 20 pa_vr6
              {"@Z 99", "Cod. Lanc.", "VDBF(6,52,20,77,'TABDIV',{'codigo','descr'},1,'codigo',[])", "", "",
               cp437<"PTAB(STR(pa_cl7,02,00),'TABDIV',1) .or. pa_cl7=0~COD. LANC. näo existe na tabela">,
               "Codigo do Lancamento"},                                                        // 21 pa_cl7
              {"@EZ 999,999,999,999.9999", "Valor Lancado", "", "", "", "", "Valor Lancado"},  // 22 pa_vr7
              {"@Z 99", "Cod. Lanc.", "VDBF(6,52,20,77,'TABDIV',{'codigo','descr'},1,'codigo',[])", "", "",
               cp437<"PTAB(STR(pa_cl8,02,00),'TABDIV',1) .or. pa_cl8=0~COD. LANC. näo existe na tabela">,
               "Codigo do Lancamento"},                                                              // 23 pa_cl8
              {"@EZ 999,999,999,999.9999", "Valor Lancado", "", "", "", "", "Valor Lancado"},        // 24 pa_vr8
              {"@EZ 999,999,999,999.9999", "Valor da Parcela", "", "", "", "", "Valor da Parcela"},  // 25 pa_vrparc
              {"@EZ 999,999,999,999.99", "Valor Pago", "", "", "", "", "Valor Pago"},                // 26 pa_vrpago
              {"@EZ 999,999,999,999.99", "Correcao", "", "", "", "", "Correcao"},                    // 27 pa_corr
              {"@EZ 999,999,999,999.99", "Juros", "", "", "", "", "Juros"},                          // 28 pa_juro
              {"@EZ 999,999,999,999.99", "Multa", "", "", "", "", "Multa"},                          // 29 pa_multa
              {"@EZ 999,999,999,999.99", "Desconto", "", "", "", "", "Desconto"},                    // 30 pa_desc
              {"@EZ 999,999,999,999.9999", "Un.Fiscal - Pgto", "", "", "", "",
               "Valor em Un. Fiscal no Pagamento"},                                       // 31 pa_ufpag
              {"@D", "Data Pgto", "", "", "", "", "Data do Pagamento"},                   // 32 pa_dtpag
              {"!", "Flag Pgto", "", "", "", "", "Situacao do Pagamento - Controle"},     // 33 pa_flag
              {"999", "Banco", "", "", "", "", "Banco"},                                  // 34 pa_banco
              {"9999", "Lote", "", "", "", "", "Lote - Controle de Baixa"},               // 35 pa_lote
              {"", "Moeda", "", "", "", "", "Moeda"},                                     // 36 pa_moeda
              {"@D", "Data Digit. Baixa", "", "", "", "", "Data da Digitacao da Baixa"},  // 37 pa_dtdigb
              {"999999", "Operador", "", "", "", "", "Operador"},                         // 38 pa_oper
              {"!", "Flag", "", "", "", "I", ""},                                         // 39 flag_excl
          },
          {
              {"LEFT(TRAN(TABDIV->descr,[@!]),17)", 3, 39},
              {"LEFT(TRAN(TABDIV->descr,[@!]),17)", 4, 39},
              {"LEFT(TRAN(TABDIV->descr,[@!]),17)", 5, 39},
              {"LEFT(TRAN(TABDIV->descr,[@!]),17)", 6, 39},
              {"LEFT(TRAN(TABDIV->descr,[@!]),17)", 7, 39},
              {"LEFT(TRAN(TABDIV->descr,[@!]),17)", 8, 39},
              {"LEFT(TRAN(TABDIV->descr,[@!]),17)", 9, 39},
              {"LEFT(TRAN(TABDIV->descr,[@!]),17)", 10, 39},
          },
      },
      // Entry 12: A04TMP.
      {
          "Debitos em Divida Ativa",
          "Debitos em Divida Ativa",
          {
              {"STR(tributo,02,00)+STR(codcon,06,00)+STR(unid,03,00)+STR(exer,04,00)+STR(seq,02,00)", "Trib+Cod+Uni+Exer",
               "0102030405", "A04TMP1"},
              {"STR(exer,04,00)+STR(certidao,06,00)", "Exer+Certidao", "0406", "A04TMP2"},
          },
          "A04TMP",
          {},
          {},
          {1, 1, 4, 1, 23, 78},
          1,
          true,
          {
              {"99", "Tributo", "", "", "", "I", ""},                                                      // 1 tributo
              {"999999", "Codigo", "", "", "", "I", ""},                                                   // 2 codcon
              {"999", "Unid", "", "", "", "I", ""},                                                        // 3 unid
              {"9999", "Exer", "", "", "", cp437<"exer>0~EXER näo aceitável">, "Exercicio"},               // 4 exer
              {"99", "Seq", "", "", "", "", "Sequencia"},                                                  // 5 seq
              {"999999", "Certidao", "", "", "", cp437<"certidao>0~CERTIDAO näo aceitável">, "Certidao"},  // 6 certidao
              {"@D", "Dt.Vencto", "", "", "", cp437<"!empty(dtvenc)~DT. VENCIMENTO näo aceitável">,
               "Data Vencto mais antigo"},  // 7 dtvenc
              {"@D", "Dt.Inscr.", "", "", "", cp437<"!EMPT(dtinsc)~Necessário informar DT. INSCRICAO">,
               "Data Inscricao"},                                                    // 8 dtinsc
              {"@E 999,999,999.99", "Vr. Orig.", "", "", "", "", "Valor Original"},  // 9 vr_orig
              {"@E 999,999,999.99", "Vr.Atual", "", "", "", "", "Vr.Atualizado"},    // 10 valor
              {"@E 999.9999", "Ft.Desc.", "", "", "", "", "Fator Desconto"},         // 11 fdesc
          },
          {},
      },
      // Entry 13: KOVPW.
      {
          "Senhas",
          cp437<"Usuários do sistema">,
          {
              {"pass", "", "02", ""},
          },
          "KOVPW",
          {},
          {},
          {1, 1, 11, 19, 17, 51},
          3,
          true,
          {
              {"", "Pass", "", "", "", "I", ""},                                                         // 1 pass
              {"@!", cp437<"Usuário">, "", "", "", cp437<"!EMPTY(nome)~Necessário informar NOME">, ""},  // 2 nome
              {"9", "Nivel", "", "", cp437<"MTAB([1. Operaçäo |2. Manutençäo|3. Gerência ],[NíVEL DE ACESSO])">,
               cp437<"nace$[123]~NíVEL DE ACESSO inválido">, ""},                 // 3 nace
              {"@A@!", cp437<"Parâmetros do sistema">, "", "", "", "", kRights},  // 4 excontrole
              {"@A@!", "Cadastro de Tributos", "", "", "", "", kRights},          // 5 exdatrib
              {"@A@!", "Tabela de Indices", "", "", "", "", kRights},             // 6 exindice
              {"@A@!", "Tabela de Lancamentos", "", "", "", "", kRights},         // 7 extabdiv
              {"@A@!", "Cadastro de Divida Ativa", "", "", "", "", kRights},      // 8 excaddiv
              {"@A@!", "Debitos em Divida Ativa", "", "", "", "", kRights},       // 9 exdivati
              {"@A@!", "Lancamentos Anteriores", "", "", "", "", kRights},        // 10 exdebant
              {"@A@!", "Parcelas Lanc. Anterior", "", "", "", "", kRights},       // 11 exlanant
              {"@A@!", "Cabecalho Parcelamento", "", "", "", "", kRights},        // 12 exdadeb
              {"@A@!", "Lanctos do Parcelamento", "", "", "", "", kRights},       // 13 explanc
              {"@A@!", "Parcelas do Parcelamento", "", "", "", "", kRights},      // 14 exdapar
              {"@A@!", "Temporario", "", "", "", "", kRights},                    // 15 exa04tmp
          },
          {},
      },
  };
  // PLANC and DAPAR depend on DADEB, which is in the other list. Their four DADEB-> expressions
  // follow the order tax, year, number, sequence, which is also how their first index key begins.
  // With widths 2, 4, 6 and 2, the first 14 characters of a PLANC1 or DAPAR1 key are the
  // agreement's own key, so one agreement's rows sort together. Changing the order or a width in
  // one place breaks that match unless DADEB1, PLANC1 and DAPAR1 change together.
  return entries;
}

}  // namespace catalogue
