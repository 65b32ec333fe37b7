// Entries 1 to 9 of the catalogue: parameters, tax kinds, indexes, charge codes, debtors,
// registered debts, earlier assessments with their instalments, instalment agreements.
// Each field descriptor row is picture, label, lookup, default, pre-edit, validation, help.
#include "catalogue/entries.h"
#include "platform/text/cp437.h"

namespace catalogue {

// Supplies the descriptors of the first nine tables as one constant vector, built on the first
// call and returned by reference on each call. An entry gathers a table's titles, index keys,
// names of dependent tables, expressions that link it to a parent, and its field rows. Tables
// refer to each other by name inside text, and index rows refer to fields by number, so these
// links hold only while names, field order and key widths agree across entries. Some links lead
// out of this list: DADEB names PLANC and DAPAR, which entries_10_to_13 describes. Nothing here
// checks the texts, so a wrong name compiles.
const std::vector<EntryData>& entries_1_to_9() {
  // Field order matters, because the names stand only in the trailing comments and index rows cite
  // fields by two-digit number in key order. DADEB1 joins db_trib, db_anop, db_nproc and db_seq,
  // and since the year is field 3 and the number field 2, its list is "01030204", not "01020304".
  // A validation is a condition, a tilde and the message. Code checks ending in "=0" let an unused
  // charge slot stay zero, while the tax lookup in CADDIV has no such escape. The blank inside
  // 'dma ' or 'SN ' is deliberate data: it lets a blank value pass the $ (contained in) test.
  static const std::vector<EntryData> entries = {
      // Entry 1: CONTROLE.
      {
          cp437<"Parâmetros do sistema">,
          cp437<"Parâmetros do sistema">,
          {},
          "CONTROLE",
          {},
          {},
          {1, 1, 1, 7, 23, 75},
          1,
          false,
          {
              {"99", "Mes", "", "", "", cp437<"ct_mes>0 .and. ct_mes<13~MES näo aceitável">, "Mes Referencia"},  // 1 ct_mes
              {"9999", "Ano", "", "", "", cp437<"ct_ano>0~ANO näo aceitável">, "Ano Referencia"},                // 2 ct_ano
              {"@D", "Data", "", "", "", cp437<"!EMPT(ct_data)~Necessário informar DATA">, "Data Referencia"},   // 3 ct_data
              {"@!", "Razao Social", "", "", "", cp437<"!EMPT(ct_razao)~Necessário informar RAZAO SOCIAL">,
               "Razao Social - Nome da Prefeitura"},                               // 4 ct_razao
              {"@!", "Endereco", "", "", "", "", "Endereco"},                      // 5 ct_ender
              {"@!", "Compl. Ender.", "", "", "", "", "Complemento do Endereco"},  // 6 ct_compl
              {"@!", "Cidade", "", "", "", cp437<"!EMPT(ct_cidade)~Necessário informar CIDADE">,
               "Nome da Cidade"},                                                                                   // 7 ct_cidade
              {"!!", "UF", "", "", "", cp437<"VUF(ct_uf)~UNIDADE DA FEDERAÇÄO inválida">, "Unidade da Federacao"},  // 8 ct_uf
              {"@R 99999-999", "CEP", "", "", "", "", "CEP"},                                                       // 9 ct_cep
              {"@R 99.999.999/9999-99", "CGC", "", "", "", cp437<"VCGC(ct_cgc)~CGC näo aceitável">,
               "Numero do CGC"},                                                                             // 10 ct_cgc
              {"99999", "Ativ. Econ.", "", "", "", "", "Atividade Economica"},                               // 11 ct_ativ
              {"999", "Empresa", "", "", "", cp437<"ct_emp>0~EMPRESA näo aceitável">, "Numero da Empresa"},  // 12 ct_emp
              {"@!", "Resp. 01", "", "", "", "", "Nome de Responsavel por Servico"},                         // 13 ct_resp1
              {"@!", "Resp. 02", "", "", "", "", "Nome de Responsavel por Servico"},                         // 14 ct_resp2
              {"@!", "Resp. 03", "", "", "", "", "Nome de Responsavel por Servico"},                         // 15 ct_resp3
              {"999.99", "Juros", "", "", "", "", "% Juros"},                                                // 16 ct_juros
              {"", "Juros", "", "", "", cp437<"ct_tjuros $ 'dma '~JUROS näo aceitável">,
               "Tipo de Juros  d-ao dia  m-ao mes  a-ao ano"},                       // 17 ct_tjuros
              {"999.99", "Multa", "", "", "", "", "% Multa"},                        // 18 ct_multa
              {"9,999,999,999.9999", "Uf.Atual", "", "", "", "", "U.Fiscal Atual"},  // 19 ct_ufatu
              {"!", "Multa sobre juros", "", "", "", cp437<"ct_imulta $ 'SN '~MULTA SOBRE JUROS näo aceitável">,
               "Multa incide sobre juros?"},  // 20 ct_imulta
              {"!", "Inicio da Atualizacao", "", "", "", cp437<"ct_iniatu $ 'VI '~INICIO DA ATUALIZACAO näo aceitável">,
               "Inicio da Atualizacao"},                                                              // 21 ct_iniatu
              {"", "Descricao da Lei", "", "", "", "", "Descr. Lei Parcelamento"},                    // 22 ct_lei
              {"999.99", "% Desconto", "", "", "", "", "Percentual de Desconto"},                     // 23 ct_pdesc
              {"999.99", "% Desc. Parc.", "", "", "", "", "Percentual de Desconto no Parcelamento"},  // 24 ct_pdesc1
          },
          {},
      },
      // Entry 2: DATRIB.
      {
          "Cadastro de Tributos",
          "Cadastro de Tributos",
          {
              {"STR(tr_cod,02,00)", "Codigo", "01", "DATRIB1"},
              {"tr_nome", "Descricao", "02", "DATRIB2"},
              {"STR(tr_ant,02,00)", "Trib. Anterior", "04", "DATRIB3"},
          },
          "DATRIB",
          {},
          {},
          {1, 1, 2, 2, 23, 77, 3, 18},
          1,
          true,
          {
              {"99", "Codigo", "", "", "", cp437<"tr_cod>0~CODIGO näo aceitável">, "Cod. Tributo"},  // 1 tr_cod
              {"@!", "Descricao", "", "", "", cp437<"!EMPT(tr_nome)~Necessário informar DESCRICAO">,
               "Descricao (nome do tributo)"},                                                           // 2 tr_nome
              {"", "Tipo", "", "", "", "", "Tipo do Tributo"},                                           // 3 tr_tipo
              {"99", "Tr.Ant.", "", "", "", "", "Tributo Anterior"},                                     // 4 tr_ant
              {"@!", "Sigla", "", "", "", cp437<"!EMPT(tr_sigla)~Necessário informar SIGLA">, "Sigla"},  // 5 tr_sigla
          },
          {},
      },
      // Entry 3: INDICE.
      {
          "Tabela de Indices",
          "Tabela de Indices",
          {
              {"STR(anor,04,00)+STR(mesr,02,00)", "Ano+Mes", "0201", "INDICE1"},
          },
          "INDICE",
          {},
          {},
          {1, 1, 2, 2, 23, 78, 3, 18},
          1,
          true,
          {
              {"99", "Mes", "", "", "", cp437<"mesr>0 .and. mesr<13~MES näo aceitável">, "Mes"},      // 1 mesr
              {"9999", "Ano", "", "", "", cp437<"anor>0~ANO näo aceitável">, "Ano"},                  // 2 anor
              {"@E 9,999,999,999.9999", "UFP", "", "", "", "", "Unidade Fiscal Padrao"},              // 3 ufp
              {"@E 9,999,999,999.9999", "UFIR", "", "", "", "", "Unidade Fiscal de Referencia"},      // 4 ufir
              {"@E 9,999,999,999.9999", "BTN-TR", "", "", "", "", "Bonus do Tesouro Nacional - TR"},  // 5 btntr
          },
          {},
      },
      // Entry 4: TABDIV.
      {
          "Tabela de Lancamentos",
          "Tabela de Lancamentos",
          {
              {"STR(codigo,02,00)", "Codigo", "01", "TABDIV1"},
              {"descr", "Descricao", "02", "TABDIV2"},
              {"STR(codcont,06,00)", "Cod.Contabil", "05", "TABDIV3"},
              {"STR(clant,02,00)", "Cod. Lanc. Ant.", "04", "TABDIV4"},
          },
          "TABDIV",
          {},
          {},
          {1, 1, 2, 12, 23, 69, 3, 18},
          1,
          true,
          {
              {"99", "Codigo", "", "", "", cp437<"codigo>0~CODIGO näo aceitável">, "Codigo do Lancamento"},       // 1 codigo
              {"@!", "Descricao", "", "", "", cp437<"!EMPT(descr)~Necessário informar DESCRICAO">, "Descricao"},  // 2 descr
              {"", "Tipo", "", "", "", "", "Tipo do Lancamento"},                                                 // 3 tipo
              {"99", "CA", "", "", "", "", "Codigo do Lancamento Anterior"},                                      // 4 clant
              {"999999", "Cod.Contabil", "", "", "", "", "Codigo Contabil"},                                      // 5 codcont
          },
          {},
      },
      // Entry 5: CADDIV.
      {
          "Cadastro de Divida Ativa",
          "Cadastro de Divida Ativa",
          {
              {"STR(tributo,02,00)+STR(codcon,06,00)+STR(unid,03,00)", "Trib+Codigo+Unid", "010203", "CADDIV1"},
              {"contrib", "Nome Contrib.", "05", "CADDIV2"},
              {"STR(codcon,06,00)+STR(unid,03,00)", "Cod. Contr.+Unid.", "0203", "CADDIV3"},
              {"str(codant,14)", "Cod.Anterior", "10", "CADDIV4"},
          },
          "CADDIV",
          {"DIVATI"},
          {},
          {1, 1, 1, 2, 17, 77},
          1,
          true,
          {
              {"99", "Tributo", "VDBF(6,29,20,77,'DATRIB',{'tr_cod','tr_nome'},1,'tr_cod',[])", "", "",
               cp437<"PTAB(STR(tributo,02,00),'DATRIB',1)~TRIBUTO näo existe na tabela">, "Tributo"},              // 1 tributo
              {"999999", "Codigo", "", "", "", cp437<"codcon>0~CODIGO näo aceitável">, "Cod. Contribuinte"},       // 2 codcon
              {"999", "Unid", "", "", "", "", "Unidade"},                                                          // 3 unid
              {"", "Dv", "", "", "", "", "Digito Verificador"},                                                    // 4 dv
              {"@!", "Contrib", "", "", "", cp437<"!EMPT(contrib)~Necessário informar CONTRIB">, "Contribuinte"},  // 5 contrib
              {"999999", "Setor", "", "", "", "", "Setor"},                                                        // 6 c_setor
              {"999", "Quadra", "", "", "", "", "Quadra"},                                                         // 7 c_quadra
              {"9999", "Lote", "", "", "", "", "Lote"},                                                            // 8 c_lote
              {"999", "Unid", "", "", "", "", "Unidade"},                                                          // 9 c_unid
              {"99999999999999", "Codant", "", "", "", "", "Codigo Anterior"},                                     // 10 codant
              {"", "Dv.Ant", "", "", "", "", "Digito Verificador Anterior"},                                       // 11 dvant
              {"@!", "Ativid", "", "", "", "", "Atividade"},                                                       // 12 ativid
              {"999", "Cod.Ativ.", "", "", "", "", "Codigo da Atividade"},                                         // 13 c_ativ
              {"", "Cadastro", "", "", "", "", "Cadastro"},                                                        // 14 cadastro
              {"@!", "Ender", "", "", "", "", "Endereco"},                                                         // 15 ender
              {"99999", "Nro", "", "", "", "", "Numero"},                                                          // 16 nro
              {"@!", "Compl", "", "", "", "", "Complemento"},                                                      // 17 compl
              {"@!", "Loteam", "", "", "", "", "Loteamento"},                                                      // 18 loteam
              {"", "Qua", "", "", "", "", "Quadra do Loteamento"},                                                 // 19 quadral
              {"", "Lote", "", "", "", "", "Lote do Loteamento"},                                                  // 20 lotel
              {"9", "I.Imp.", "", "", "", "", "Isento Imposto"},                                                   // 21 iimp
              {"9", "I.Taxa", "", "", "", "", "Isento de Taxas"},                                                  // 22 itax
              {"99", "Utiliz.", "", "", "", "", "Utilizacao"},                                                     // 23 uti
              {"99", "Classif.", "", "", "", "", "Classificacao"},                                                 // 24 cla
              {"", "Tipo", "", "", "", "", "Tipo"},                                                                // 25 tipo
              {"99999.99", "Area", "", "", "", "", "Area"},                                                        // 26 area
              {"@!", "End.Entr.", "", "", "", "", "Endereco de Entrega"},                                          // 27 eend
              {"99999", "Nro", "", "", "", "", "Numero"},                                                          // 28 enro
              {"@!", "Complemento", "", "", "", "", "Complemento"},                                                // 29 ecompl
              {"@!", "Bairro", "", "", "", "", "Bairro"},                                                          // 30 ebairro
              {"@R 99999-999", "CEP", "", "", "", "", "CEP"},                                                      // 31 ecep
              {"!!", "UF", "", "", "", cp437<"VUF(euf)~UNIDADE DA FEDERAÇÄO inválida">, "UF"},                     // 32 euf
              {"@!", "Cidade", "", "", "", "", "Cidade"},                                                          // 33 ecid
          },
          {
              {"LEFT(TRAN(DATRIB->tr_nome,[@!]),40)", 1, 15},
          },
      },
      // Entry 6: DIVATI.
      {
          "Debitos em Divida Ativa",
          "Debitos em Divida Ativa",
          {
              {"STR(tributo,02,00)+STR(codcon,06,00)+STR(unid,03,00)+STR(exer,04,00)+STR(seq,02,00)", "Trib+Cod+Uni+Exer",
               "0102030405", "DIVATI1"},
              {"STR(exer,04,00)+STR(certidao,06,00)", "Exer+Certidao", "0406", "DIVATI2"},
              {"DTOS(datbai)", "Dt.Pagamento", "55", "DIVATI3"},
          },
          "DIVATI",
          {},
          {"CADDIV->tributo", "CADDIV->codcon", "CADDIV->unid"},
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
              {"9999", "Livro", "", "", "", cp437<"livro>0~LIVRO näo aceitável">, ""},                     // 7 livro
              {"99999", "Folha", "", "", "", cp437<"folha>0~FOLHA näo aceitável">, "Folha"},               // 8 folha
              {"99", "Qt.Lanc.", "", "", "", "", "Quantidade de Lancamentos"},                             // 9 qtlanc
              {"99", "Qt.Pag.", "", "", "", "", "Quantidade de Pagamentos"},                               // 10 qtpag
              {"", "Parcelas", "", "", "", "", "Parc. Devedoras"},                                         // 11 parcelas
              {"@D", "Dt. Vencimento", "", "", "", cp437<"!empty(dtvenc)~DT. VENCIMENTO näo aceitável">,
               "Data Vencto mais antigo"},  // 12 dtvenc
              {"@D", "Dt. Inscricao", "", "", "", cp437<"!EMPT(dtinsc)~Necessário informar DT. INSCRICAO">,
               "Data Inscricao"},                                                    // 13 dtinsc
              {"99", "Moeda", "", "", "", "", "Moeda"},                              // 14 cmoeda
              {"", "Tipo Imovel", "", "", "", "", "Tipo Imovel"},                    // 15 tipimo
              {"999999", "T.Consumo", "", "", "", "", "Tipo de Consumo"},            // 16 tcons
              {"@E 999,999,999.99", "Vr. Orig.", "", "", "", "", "Valor Original"},  // 17 vr_orig
              {"@E 999,999,999.99", "Principal", "", "", "", cp437<"princ>0~PRINCIPAL näo aceitável">, "Principal"},  // 18 princ
              {"99999999", "Processo", "", "", "", "", "Processo"},      // 19 processo
              {"9999", "Ano Proc.", "", "", "", "", "Ano do Processo"},  // 20 anoproc
              {"@!", "Devedor", "", "", "", "", "Devedor"},              // 21 devedor
              {"@Z 99", "Cod", "", "", "", cp437<"PTAB(STR(cod1,02,00),'TABDIV',1) .or. cod1=0~COD näo existe na tabela">,
               "Cod. Lancto"},                                                               // 22 cod1
              {"@EZ 999,999,999.99", "Valor", "", "", "", "", "Valor"},                      // 23 val1
              {"@EZ 999,999,999.9999", "Un.Fiscal", "", "", "", "", "Valor em Un. Fiscal"},  // 24 vuf1
              {"@Z 99", "Cod", "", "", "", cp437<"PTAB(STR(cod2,02,00),'TABDIV',1) .or. cod2=0~COD näo existe na tabela">,
               "Cod. Lancto"},                                                               // 25 cod2
              {"@EZ 999,999,999.99", "Valor", "", "", "", "", "Valor"},                      // 26 val2
              {"@EZ 999,999,999.9999", "Un.Fiscal", "", "", "", "", "Valor em Un. Fiscal"},  // 27 vuf2
              {"@Z 99", "Cod", "", "", "", cp437<"PTAB(STR(cod3,02,00),'TABDIV',1) .or. cod3=0~COD näo existe na tabela">,
               "Cod. Lancto"},                                                               // 28 cod3
              {"@EZ 999,999,999.99", "Valor", "", "", "", "", "Valor"},                      // 29 val3
              {"@EZ 999,999,999.9999", "Un.Fiscal", "", "", "", "", "Valor em Un. Fiscal"},  // 30 vuf3
              {"@Z 99", "Cod", "", "", "", cp437<"PTAB(STR(cod4,02,00),'TABDIV',1) .or. cod4=0~COD näo existe na tabela">,
               "Cod. Lancto"},                                                               // 31 cod4
              {"@EZ 999,999,999.99", "Valor", "", "", "", "", "Valor"},                      // 32 val4
              {"@EZ 999,999,999.9999", "Un.Fiscal", "", "", "", "", "Valor em Un. Fiscal"},  // 33 vuf4
              {"@Z 99", "Cod", "", "", "", cp437<"PTAB(STR(cod5,02,00),'TABDIV',1) .or. cod5=0~COD näo existe na tabela">,
               "Cod. Lancto"},                                                               // 34 cod5
              {"@EZ 999,999,999.99", "Valor", "", "", "", "", "Valor"},                      // 35 val5
              {"@EZ 999,999,999.9999", "Un.Fiscal", "", "", "", "", "Valor em Un. Fiscal"},  // 36 vuf5
              {"@Z 99", "Cod", "", "", "", cp437<"PTAB(STR(cod6,02,00),'TABDIV',1) .or. cod6=0~COD näo existe na tabela">,
               "Cod. Lancto"},                                                               // 37 cod6
              {"@EZ 999,999,999.99", "Valor", "", "", "", "", "Valor"},                      // 38 val6
              {"@EZ 999,999,999.9999", "Un.Fiscal", "", "", "", "", "Valor em Un. Fiscal"},  // 39 vuf6
              {"@Z 99", "Cod", "", "", "", cp437<"PTAB(STR(cod7,02,00),'TABDIV',1) .or. cod7=0~COD näo existe na tabela">,
               "Cod. Lancto"},                                                               // 40 cod7
              {"@EZ 999,999,999.99", "Valor", "", "", "", "", "Valor"},                      // 41 val7
              {"@EZ 999,999,999.9999", "Un.Fiscal", "", "", "", "", "Valor em Un. Fiscal"},  // 42 vuf7
              {"@Z 99", "Cod", "", "", "", cp437<"PTAB(STR(cod8,02,00),'TABDIV',1) .or. cod8=0~COD näo existe na tabela">,
               "Cod. Lancto"},                                                               // 43 cod8
              {"@EZ 999,999,999.99", "Valor", "", "", "", "", "Valor"},                      // 44 val8
              {"@EZ 999,999,999.9999", "Un.Fiscal", "", "", "", "", "Valor em Un. Fiscal"},  // 45 vuf8
              {"@Z 99", "Cod", "", "", "", cp437<"PTAB(STR(cod9,02,00),'TABDIV',1) .or. cod9=0~COD näo existe na tabela">,
               "Cod. Lancto"},                                                               // 46 cod9
              {"@EZ 999,999,999.99", "Valor", "", "", "", "", "Valor"},                      // 47 val9
              {"@EZ 999,999,999.9999", "Un.Fiscal", "", "", "", "", "Valor em Un. Fiscal"},  // 48 vuf9
              {"@E 999,999,999.99", "Multa", "", "", "", "", "Multa"},                       // 49 multa
              {"@E 999,999,999.99", "Juros", "", "", "", "", "Juros"},                       // 50 juros
              {"@E 999,999,999.99", "Correcao", "", "", "", "", "Correcao"},                 // 51 corr
              {"@E 999,999,999.99", "Diversos", "", "", "", "", "Diversos"},                 // 52 diversos
              {"@E 999,999,999.99", "Extra", "", "", "", "", "Extra"},                       // 53 extra
              {"@E 999,999,999.99", "Vr. Baixa", "", "", "", "", "Valor da Baixa"},          // 54 valbai
              {"@D", "Dt. Baixa", "", "", "", "", "Data da Baixa"},                          // 55 datbai
              {"99999", "Banco", "", "", "", "", "Banco"},                                   // 56 banco
              {"9999", "Lote", "", "", "", "", "Lote"},                                      // 57 lote
              {"", "Doc", "", "", "", "", "Tipo do Documento"},                              // 58 tdoc
              {"999999", "N.Doc", "", "", "", "", "Numero do Documento"},                    // 59 ndoc
              {"9", "Sit", "", "", "", "", "Situacao"},                                      // 60 sit
              {"@e 999.9999", "F.Desc", "", "", "", "", "Fator Desconto"},                   // 61 fdesc
              {"99999999", "Proc.AJ", "", "", "", "", "Processo de Ajuizamento"},            // 62 aj_proc
              {"9999", "Ano", "", "", "", "", ""},                                           // 63 aj_ano
              {"", "Data", "", "", "", "", ""},                                              // 64 aj_data
              {"!", "Flag", "", "", "", "I", ""},                                            // 65 flag_excl
          },
          {
              {"LEFT(TRAN(TABDIV->descr,[@!]),17)", 8, 6},
              {"LEFT(TRAN(TABDIV->descr,[@!]),17)", 9, 6},
              {"LEFT(TRAN(TABDIV->descr,[@!]),17)", 10, 6},
              {"LEFT(TRAN(TABDIV->descr,[@!]),17)", 11, 6},
              {"LEFT(TRAN(TABDIV->descr,[@!]),17)", 12, 6},
              {"LEFT(TRAN(TABDIV->descr,[@!]),17)", 13, 6},
              {"LEFT(TRAN(TABDIV->descr,[@!]),17)", 14, 6},
              {"LEFT(TRAN(TABDIV->descr,[@!]),17)", 15, 6},
              {"LEFT(TRAN(TABDIV->descr,[@!]),17)", 16, 6},
              {"LEFT(TRAN(certidao,[999999]),06)", 4, 13},
              {"LEFT(TRAN(livro,[9999]),04)", 4, 29},
              {"LEFT(TRAN(folha,[9999]),04)", 4, 43},
          },
      },
      // Entry 7: DEBANT.
      {
          "Lancamentos Anteriores",
          "Lancamentos Anteriores",
          {
              {"STR(tributo,02,00)+STR(exer,04,00)+STR(codcon,06,00)+STR(unid,03,00)", "Trib+Exer+Contrib", "01020304",
               "DEBANT1"},
              {"STR(tributo,02,00)+STR(codcon,06,00)+STR(unid,03,00)+STR(exer,04,00)", "Trib+Contrib+Exer", "01030402",
               "DEBANT2"},
              {"contrib", "Contribuinte", "06", "DEBANT3"},
          },
          "DEBANT",
          {"LANANT"},
          {},
          {1, 1, 0, 2, 11, 77},
          1,
          true,
          {
              {"99", "Tributo", "VDBF(6,29,20,77,'DATRIB',{'tr_cod','tr_nome'},1,'tr_cod',[])", "", "",
               cp437<"PTAB(STR(tributo,02,00),'DATRIB',1)~TRIBUTO näo existe na tabela">, "Tributo"},              // 1 tributo
              {"9999", "Exer", "", "", "", cp437<"exer>0~EXER näo aceitável">, "Exercicio"},                       // 2 exer
              {"999999", "Codigo", "", "", "", cp437<"codcon>0~CODIGO näo aceitável">, "Cod. Contribuinte"},       // 3 codcon
              {"999", "Unid", "", "", "", "", "Unidade"},                                                          // 4 unid
              {"", "Dv", "", "", "", "", "Digito Verificador"},                                                    // 5 dv
              {"@!", "Contrib", "", "", "", cp437<"!EMPT(contrib)~Necessário informar CONTRIB">, "Contribuinte"},  // 6 contrib
              {"@E 999,999.99", "Area Terreno", "", "", "", "", "Area Terreno"},                                   // 7 arter
              {"@E 99,999.99", "Area Predio", "", "", "", "", "Area Predio"},                                      // 8 arpre
              {"@E 9,999.99", "Area Depend.", "", "", "", "", "Area das Dependencias"},                            // 9 ardep
              {"999", "Zona", "", "", "", "", "Zona"},                                                             // 10 zona
              {"99", "Utiliz.", "", "", "", "", "Utilizacao"},                                                     // 11 uti
              {"99", "Classif.", "", "", "", "", "Classificacao"},                                                 // 12 cla
              {"", "Tipo", "", "", "", "", "Tipo"},                                                                // 13 tipo
              {"9", "Conserv.", "", "", "", "", "Conservacao"},                                                    // 14 cons
              {"@E 9,999.99", "Testada", "", "", "", "", "Testada"},                                               // 15 testada
              {"9", "I.Imp.", "", "", "", "", "Isento Imposto"},                                                   // 16 iimp
              {"9", "I.Taxa", "", "", "", "", "Isento de Taxas"},                                                  // 17 itax
              {"@E 999,999,999.99", "V.Venal Terreno", "", "", "", "", "Valor Venal do Terreno"},                  // 18 vvterr
              {"@E 999,999,999.99", "V.Venal Predio", "", "", "", "", "Valor Venal do Predio"},                    // 19 vvpre
              {"99", "Quant.Parcelas", "", "", "", "", "Quantidade de Parcelas"},                                  // 20 qpar
              {"", "Moeda", "", "", "", "", "Moeda"},                                                              // 21 moeda
              {"@E 999,999,999.9999", "Vr. Imposto", "", "", "", "", "Valor do Imposto"},                          // 22 vrimp
              {"@E 999,999,999.9999", "Vr. Taxas", "", "", "", "", "Valor das Taxas"},                             // 23 vrtaxa
              {"@E 999,999,999.9999", "Total Lancado", "", "", "", "", "Total Lancado"},                           // 24 totlan
          },
          {
              {"LEFT(TRAN(DATRIB->tr_nome,[@!]),40)", 1, 21},
          },
      },
      // Entry 8: LANANT.
      {
          "Parcelas Lanc. Anterior",
          "Parcelas dos Lanc. Anteriores",
          {
              {"STR(tributo,02,00)+STR(exer,04,00)+STR(codcon,06,00)+STR(unid,03,00)+STR(parcela,02,00)", "Trib+Exer+Contrib",
               "0102030405", "LANANT1"},
          },
          "LANANT",
          {},
          {"DEBANT->tributo", "DEBANT->exer", "DEBANT->codcon", "DEBANT->unid"},
          {1, 1, 8, 1, 23, 78, 3, 12},
          1,
          true,
          {
              {"99", "Tributo", "", "", "", "I", ""},                                                                // 1 tributo
              {"9999", "Exer", "", "", "", "I", ""},                                                                 // 2 exer
              {"999999", "Codigo", "", "", "", "I", ""},                                                             // 3 codcon
              {"999", "Unid", "", "", "", "I", ""},                                                                  // 4 unid
              {"99", "Parcela", "", "", "", "", "Parcela"},                                                          // 5 parcela
              {"@D", "Dt.Vencto", "", "", "", cp437<"!EMPT(dtvenc)~Necessário informar DT.VENCTO">, "Data Vencto"},  // 6 dtvenc
              {"@E 999,999,999.9999", "Vr. Parcela", "", "", "", cp437<"vrpar>0~VR. PARCELA näo aceitável">,
               "Vr. Parcela"},                                                 // 7 vrpar
              {"@E 999,999,999.99", "Vr.Pago", "", "", "", "", "Valor Pago"},  // 8 vrpago
              {"@D", "Dt.Pgto", "", "", "", "", "Data do Pagamento"},          // 9 dtbai
              {"999", "Banco", "", "", "", "", "Banco"},                       // 10 banco
              {"", "Sit", "", "", "", "", "Situacao"},                         // 11 sit
              {"!", "Flag", "", "", "", "I", ""},                              // 12 flag_excl
          },
          {},
      },
      // Entry 9: DADEB.
      {
          "Cabecalho Parcelamento",
          "Cabecalho do Parcelamento",
          {
              {"STR(db_trib,02,00)+STR(db_anop,04,00)+STR(db_nproc,06,00)+STR(db_seq,02,00)", "Processo", "01030204", "DADEB1"},
              {"db_nome", "Nome", "09", "DADEB2"},
              {"db_nlog+STR(db_num,05,00)", "Endereco", "1112", "DADEB3"},
          },
          "DADEB",
          {"PLANC", "DAPAR"},
          {},
          {1, 1, 1, 1, 12, 78},
          3,
          true,
          {
              {"99", "Tributo", "VDBF(6,29,20,77,'DATRIB',{'tr_cod','tr_nome'},2,'tr_cod',[])", "", "",
               cp437<"PTAB(STR(db_trib,02,00),'DATRIB',1)~TRIBUTO näo existe na tabela">, "Tributo"},        // 1 db_trib
              {"999999", "N.Proc.", "", "", "", "", "Numero do Processo"},                                   // 2 db_nproc
              {"9999", "Ano Proc.", "", "", "", "", "Ano do Processo"},                                      // 3 db_anop
              {"99", "Seq.", "", "", "", "", "Sequencia"},                                                   // 4 db_seq
              {"!", "Debito", "", "", "", "", "Situacao do Debito"},                                         // 5 db_debito
              {"99", "Quant. Parcelas", "", "", "", "", "Quantidade de Parcelas"},                           // 6 db_qpar
              {"@E 999,999,999,999.9999", "Valor Parcela", "", "", "", "", "Valor Parcela"},                 // 7 db_vrpar
              {"@E 999,999,999,999.9999", "Valor Total", "", "", "", "", "Valor Total para o Exercicio"},    // 8 db_vrtot
              {"@!", "Nome", "", "", "", cp437<"!EMPT(db_nome)~Necessário informar NOME">, "Nome Requer."},  // 9 db_nome
              {"", "Tp.Logr", "", "", "", "", "Tipo do Logradouro"},                                         // 10 db_tlog
              {"@!", "Nome Logradouro", "", "", "", cp437<"!EMPT(db_nlog)~Necessário informar NOME LOGRADOURO">,
               "Nome Logradouro"},                                                                // 11 db_nlog
              {"99999", "Num.Predio", "", "", "", "", "Numero do Predio"},                        // 12 db_num
              {"@!", "Compl.", "", "", "", "", "Complemento"},                                    // 13 db_compl
              {"@!", "Cidade", "", "", "", "", "Cidade"},                                         // 14 db_cid
              {"!!", "UF", "", "", "", cp437<"VUF(db_uf)~UNIDADE DA FEDERAÇÄO inválida">, "UF"},  // 15 db_uf
              {"@R 99999-999", "CEP", "", "", "", "", "CEP"},                                     // 16 db_cep
              {"@!", "Obs.", "", "", "", "", "Observacoes"},                                      // 17 db_obs
              {"", "Cadastro", "", "", "", "", "Cadastro"},                                       // 18 db_cadast
              {"", "Dt.Requerimento", "", "", "", "", "Data do Requerimento"},                    // 19 db_dtreq
              {"", "Dt.Cancelamento", "", "", "", "", "Data do Cancelamento"},                    // 20 db_dtcanc
              {"", "Tipo Divida", "", "", "", "", "Tipo Divida (E=Executada)"},                   // 21 db_tdiv
              {"", "Dt.Execucao", "", "", "", "", "Data da Execucao"},                            // 22 db_dtexec
              {"", "Vr.Execucao", "", "", "", "", "Valor da Execucao"},                           // 23 db_vrexec
          },
          {
              {"LEFT(TRAN(DATRIB->tr_nome,[@!]),40)", 1, 16},
          },
      },
  };
  // Entry n is at index n - 1, so CONTROLE is at 0 and DADEB at 8. Parent and child are declared
  // from both sides and must agree: CADDIV names DIVATI, and DIVATI lists CADDIV's tributo, codcon
  // and unid, the fields that open its own first key. Those take 2 + 6 + 3 = 11 characters, so a
  // debtor's debts sort together. DEBANT and LANANT pair the same way over tributo, exer, codcon
  // and unid, 2 + 4 + 6 + 3 = 15 characters. STR pads numbers to a fixed width, which keeps text
  // order equal to numeric order for non-negative values that fit.
  return entries;
}

}  // namespace catalogue
