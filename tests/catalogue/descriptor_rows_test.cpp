// The field descriptor rows and display rows of the built catalogue: labels and pictures of
// every row, every quoted expression and help text, the inherited-field rows, the rights
// help text and the rules that hold across the whole dictionary.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/layouts.h"
#include "platform/runtime/runtime.h"
#include "platform/text/cp437.h"
#include "support/test_support.h"

using namespace catalogue;
using platform::Value;

namespace {

// The expected texts in this source are UTF-8, while the catalogue holds code page 437 with one
// byte a character. Without the conversion "Usuário" would be 8 bytes against the catalogue's 7
// and could not compare equal.
std::string cp(std::string_view utf8) { return platform::utf8_to_cp437(utf8); }

// Builds the dictionary anew for each test, since GoogleTest makes a new fixture object per test.
// The helpers read the result back from the runtime variable SISTEMA, where entries, rows and
// columns all count from 1.
class Rows : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the three catalogue calls, so the variable is already there when they run. The
    // tests look only at what SISTEMA holds after the last of them.
    h.rt->vars.set("NTXPW", "KOVPW");
    create_sistema();
    KOV_ATRI();
    KOV_ATR1();
  }
  Value rows(int n) { return h.rt->vars.get("SISTEMA").at(static_cast<std::size_t>(n)).at(kFieldRows); }
  Value displays(int n) { return h.rt->vars.get("SISTEMA").at(static_cast<std::size_t>(n)).at(kDisplayRows); }
  // The text of one cell: entry, row, column, each counted from 1. It asks for a text cell; the
  // first test checks that all seven columns of each row are texts, so a failure there explains
  // odd results here.
  std::string col(int n, int row, int c) {
    return rows(n).at(static_cast<std::size_t>(row)).at(static_cast<std::size_t>(c)).text();
  }
  // Calls fn with the entry number, the row number and the row itself, for all rows of entries 1
  // to kEntryCount in order. A return inside the callback leaves that row only, and the walk goes
  // on with the next one; several tests use this to skip a row.
  template <class Fn>
  void each_row(Fn fn) {
    for (int n = 1; n <= kEntryCount; ++n)
      for (std::size_t r = 1; r <= rows(n).array()->size(); ++r) fn(n, static_cast<int>(r), rows(n).at(r));
  }
  // Owns the runtime the helpers read through, so it has to live as long as the fixture; values
  // are fetched from its variables on each call and not kept here.
  testing_support::HeadlessRuntime h;
};

}  // namespace

// Compares the label and picture columns of all thirteen entries with a full table, so adding,
// removing or moving a field in the catalogue needs the same change here. The other five columns
// are only checked to be texts; their contents belong to the tests below.
TEST_F(Rows, EveryRowIsSevenTextsWithItsLabelAndPicture) {
  struct Case {
    int n;
    std::vector<std::pair<const char*, const char*>> label_picture;
  };
  // The pairs stand in row order: pair r - 1 is row r. Repeated groups make the order matter. In
  // entry 6 the nine groups Cod, Valor, Un.Fiscal fill rows 22 to 48, group k starting at row 19 +
  // 3k; in entry 11 the eight pairs Cod. Lanc., Valor Lancado fill rows 9 to 24, pair k starting
  // at row 7 + 2k. The row numbers in the later tables rest on these places.
  const Case cases[] = {
      {1,
       {
           {"Mes", "99"},
           {"Ano", "9999"},
           {"Data", "@D"},
           {"Razao Social", "@!"},
           {"Endereco", "@!"},
           {"Compl. Ender.", "@!"},
           {"Cidade", "@!"},
           {"UF", "!!"},
           {"CEP", "@R 99999-999"},
           {"CGC", "@R 99.999.999/9999-99"},
           {"Ativ. Econ.", "99999"},
           {"Empresa", "999"},
           {"Resp. 01", "@!"},
           {"Resp. 02", "@!"},
           {"Resp. 03", "@!"},
           {"Juros", "999.99"},
           {"Juros", ""},
           {"Multa", "999.99"},
           {"Uf.Atual", "9,999,999,999.9999"},
           {"Multa sobre juros", "!"},
           {"Inicio da Atualizacao", "!"},
           {"Descricao da Lei", ""},
           {"% Desconto", "999.99"},
           {"% Desc. Parc.", "999.99"},
       }},
      {2,
       {
           {"Codigo", "99"},
           {"Descricao", "@!"},
           {"Tipo", ""},
           {"Tr.Ant.", "99"},
           {"Sigla", "@!"},
       }},
      {3,
       {
           {"Mes", "99"},
           {"Ano", "9999"},
           {"UFP", "@E 9,999,999,999.9999"},
           {"UFIR", "@E 9,999,999,999.9999"},
           {"BTN-TR", "@E 9,999,999,999.9999"},
       }},
      {4,
       {
           {"Codigo", "99"},
           {"Descricao", "@!"},
           {"Tipo", ""},
           {"CA", "99"},
           {"Cod.Contabil", "999999"},
       }},
      {5,
       {
           {"Tributo", "99"},
           {"Codigo", "999999"},
           {"Unid", "999"},
           {"Dv", ""},
           {"Contrib", "@!"},
           {"Setor", "999999"},
           {"Quadra", "999"},
           {"Lote", "9999"},
           {"Unid", "999"},
           {"Codant", "99999999999999"},
           {"Dv.Ant", ""},
           {"Ativid", "@!"},
           {"Cod.Ativ.", "999"},
           {"Cadastro", ""},
           {"Ender", "@!"},
           {"Nro", "99999"},
           {"Compl", "@!"},
           {"Loteam", "@!"},
           {"Qua", ""},
           {"Lote", ""},
           {"I.Imp.", "9"},
           {"I.Taxa", "9"},
           {"Utiliz.", "99"},
           {"Classif.", "99"},
           {"Tipo", ""},
           {"Area", "99999.99"},
           {"End.Entr.", "@!"},
           {"Nro", "99999"},
           {"Complemento", "@!"},
           {"Bairro", "@!"},
           {"CEP", "@R 99999-999"},
           {"UF", "!!"},
           {"Cidade", "@!"},
       }},
      {6,
       {
           {"Tributo", "99"},
           {"Codigo", "999999"},
           {"Unid", "999"},
           {"Exer", "9999"},
           {"Seq", "99"},
           {"Certidao", "999999"},
           {"Livro", "9999"},
           {"Folha", "99999"},
           {"Qt.Lanc.", "99"},
           {"Qt.Pag.", "99"},
           {"Parcelas", ""},
           {"Dt. Vencimento", "@D"},
           {"Dt. Inscricao", "@D"},
           {"Moeda", "99"},
           {"Tipo Imovel", ""},
           {"T.Consumo", "999999"},
           {"Vr. Orig.", "@E 999,999,999.99"},
           {"Principal", "@E 999,999,999.99"},
           {"Processo", "99999999"},
           {"Ano Proc.", "9999"},
           {"Devedor", "@!"},
           {"Cod", "@Z 99"},
           {"Valor", "@EZ 999,999,999.99"},
           {"Un.Fiscal", "@EZ 999,999,999.9999"},
           {"Cod", "@Z 99"},
           {"Valor", "@EZ 999,999,999.99"},
           {"Un.Fiscal", "@EZ 999,999,999.9999"},
           {"Cod", "@Z 99"},
           {"Valor", "@EZ 999,999,999.99"},
           {"Un.Fiscal", "@EZ 999,999,999.9999"},
           {"Cod", "@Z 99"},
           {"Valor", "@EZ 999,999,999.99"},
           {"Un.Fiscal", "@EZ 999,999,999.9999"},
           {"Cod", "@Z 99"},
           {"Valor", "@EZ 999,999,999.99"},
           {"Un.Fiscal", "@EZ 999,999,999.9999"},
           {"Cod", "@Z 99"},
           {"Valor", "@EZ 999,999,999.99"},
           {"Un.Fiscal", "@EZ 999,999,999.9999"},
           {"Cod", "@Z 99"},
           {"Valor", "@EZ 999,999,999.99"},
           {"Un.Fiscal", "@EZ 999,999,999.9999"},
           {"Cod", "@Z 99"},
           {"Valor", "@EZ 999,999,999.99"},
           {"Un.Fiscal", "@EZ 999,999,999.9999"},
           {"Cod", "@Z 99"},
           {"Valor", "@EZ 999,999,999.99"},
           {"Un.Fiscal", "@EZ 999,999,999.9999"},
           {"Multa", "@E 999,999,999.99"},
           {"Juros", "@E 999,999,999.99"},
           {"Correcao", "@E 999,999,999.99"},
           {"Diversos", "@E 999,999,999.99"},
           {"Extra", "@E 999,999,999.99"},
           {"Vr. Baixa", "@E 999,999,999.99"},
           {"Dt. Baixa", "@D"},
           {"Banco", "99999"},
           {"Lote", "9999"},
           {"Doc", ""},
           {"N.Doc", "999999"},
           {"Sit", "9"},
           {"F.Desc", "@e 999.9999"},
           {"Proc.AJ", "99999999"},
           {"Ano", "9999"},
           {"Data", ""},
           {"Flag", "!"},
       }},
      {7,
       {
           {"Tributo", "99"},
           {"Exer", "9999"},
           {"Codigo", "999999"},
           {"Unid", "999"},
           {"Dv", ""},
           {"Contrib", "@!"},
           {"Area Terreno", "@E 999,999.99"},
           {"Area Predio", "@E 99,999.99"},
           {"Area Depend.", "@E 9,999.99"},
           {"Zona", "999"},
           {"Utiliz.", "99"},
           {"Classif.", "99"},
           {"Tipo", ""},
           {"Conserv.", "9"},
           {"Testada", "@E 9,999.99"},
           {"I.Imp.", "9"},
           {"I.Taxa", "9"},
           {"V.Venal Terreno", "@E 999,999,999.99"},
           {"V.Venal Predio", "@E 999,999,999.99"},
           {"Quant.Parcelas", "99"},
           {"Moeda", ""},
           {"Vr. Imposto", "@E 999,999,999.9999"},
           {"Vr. Taxas", "@E 999,999,999.9999"},
           {"Total Lancado", "@E 999,999,999.9999"},
       }},
      {8,
       {
           {"Tributo", "99"},
           {"Exer", "9999"},
           {"Codigo", "999999"},
           {"Unid", "999"},
           {"Parcela", "99"},
           {"Dt.Vencto", "@D"},
           {"Vr. Parcela", "@E 999,999,999.9999"},
           {"Vr.Pago", "@E 999,999,999.99"},
           {"Dt.Pgto", "@D"},
           {"Banco", "999"},
           {"Sit", ""},
           {"Flag", "!"},
       }},
      {9,
       {
           {"Tributo", "99"},
           {"N.Proc.", "999999"},
           {"Ano Proc.", "9999"},
           {"Seq.", "99"},
           {"Debito", "!"},
           {"Quant. Parcelas", "99"},
           {"Valor Parcela", "@E 999,999,999,999.9999"},
           {"Valor Total", "@E 999,999,999,999.9999"},
           {"Nome", "@!"},
           {"Tp.Logr", ""},
           {"Nome Logradouro", "@!"},
           {"Num.Predio", "99999"},
           {"Compl.", "@!"},
           {"Cidade", "@!"},
           {"UF", "!!"},
           {"CEP", "@R 99999-999"},
           {"Obs.", "@!"},
           {"Cadastro", ""},
           {"Dt.Requerimento", ""},
           {"Dt.Cancelamento", ""},
           {"Tipo Divida", ""},
           {"Dt.Execucao", ""},
           {"Vr.Execucao", ""},
       }},
      {10,
       {
           {"Tributo", "99"},
           {"Ano Proc.", "9999"},
           {"N.Proc.", "999999"},
           {"Seq.", "99"},
           {"Seq.", "999"},
           {"Codigo", "999999"},
           {"Unid", "999"},
           {"Exer", "9999"},
           {"Seq", "99"},
           {"S", ""},
           {"Certidao", "999999"},
           {"Observacao", ""},
           {"Vr.Atual", ""},
           {"Flag", "!"},
       }},
      {11,
       {
           {"Tributo", "99"},
           {"Ano Proc.", "9999"},
           {"N.Proc.", "999999"},
           {"Seq.", "99"},
           {"Parcela", "99"},
           {"Qt.Parc.", "99"},
           {"DV", "9"},
           {"Data Venc.", "@D"},
           {"Cod. Lanc.", "@Z 99"},
           {"Valor Lancado", "@EZ 999,999,999,999.9999"},
           {"Cod. Lanc.", "@Z 99"},
           {"Valor Lancado", "@EZ 999,999,999,999.9999"},
           {"Cod. Lanc.", "@Z 99"},
           {"Valor Lancado", "@EZ 999,999,999,999.9999"},
           {"Cod. Lanc.", "@Z 99"},
           {"Valor Lancado", "@EZ 999,999,999,999.9999"},
           {"Cod. Lanc.", "@Z 99"},
           {"Valor Lancado", "@EZ 999,999,999,999.9999"},
           {"Cod. Lanc.", "@Z 99"},
           {"Valor Lancado", "@EZ 999,999,999,999.9999"},
           {"Cod. Lanc.", "@Z 99"},
           {"Valor Lancado", "@EZ 999,999,999,999.9999"},
           {"Cod. Lanc.", "@Z 99"},
           {"Valor Lancado", "@EZ 999,999,999,999.9999"},
           {"Valor da Parcela", "@EZ 999,999,999,999.9999"},
           {"Valor Pago", "@EZ 999,999,999,999.99"},
           {"Correcao", "@EZ 999,999,999,999.99"},
           {"Juros", "@EZ 999,999,999,999.99"},
           {"Multa", "@EZ 999,999,999,999.99"},
           {"Desconto", "@EZ 999,999,999,999.99"},
           {"Un.Fiscal - Pgto", "@EZ 999,999,999,999.9999"},
           {"Data Pgto", "@D"},
           {"Flag Pgto", "!"},
           {"Banco", "999"},
           {"Lote", "9999"},
           {"Moeda", ""},
           {"Data Digit. Baixa", "@D"},
           {"Operador", "999999"},
           {"Flag", "!"},
       }},
      {12,
       {
           {"Tributo", "99"},
           {"Codigo", "999999"},
           {"Unid", "999"},
           {"Exer", "9999"},
           {"Seq", "99"},
           {"Certidao", "999999"},
           {"Dt.Vencto", "@D"},
           {"Dt.Inscr.", "@D"},
           {"Vr. Orig.", "@E 999,999,999.99"},
           {"Vr.Atual", "@E 999,999,999.99"},
           {"Ft.Desc.", "@E 999.9999"},
       }},
      {13,
       {
           {"Pass", ""},
           {"Usuário", "@!"},
           {"Nivel", "9"},
           {"Parâmetros do sistema", "@A@!"},
           {"Cadastro de Tributos", "@A@!"},
           {"Tabela de Indices", "@A@!"},
           {"Tabela de Lancamentos", "@A@!"},
           {"Cadastro de Divida Ativa", "@A@!"},
           {"Debitos em Divida Ativa", "@A@!"},
           {"Lancamentos Anteriores", "@A@!"},
           {"Parcelas Lanc. Anterior", "@A@!"},
           {"Cabecalho Parcelamento", "@A@!"},
           {"Lanctos do Parcelamento", "@A@!"},
           {"Parcelas do Parcelamento", "@A@!"},
           {"Temporario", "@A@!"},
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    // A fatal check, because the loop below indexes the catalogue by the size of the expected
    // list. A missing row would otherwise be read past the end. It also ends the whole test, so
    // later entries go unchecked until the count is right.
    ASSERT_EQ(rows(c.n).array()->size(), c.label_picture.size());
    for (std::size_t r = 1; r <= c.label_picture.size(); ++r) {
      Value row = rows(c.n).at(r);
      // Fatal for the same reason: the label and picture are read by column number just after,
      // which needs a row of full width.
      ASSERT_EQ(row.array()->size(), 7u) << r;
      for (const Value& v : *row.array()) EXPECT_TRUE(v.is_text()) << r;
      // Labels can hold accents and go through cp; the pictures are plain ASCII, the same bytes in
      // both encodings, and are compared as they stand.
      EXPECT_EQ(row.at(kLabel).text(), cp(c.label_picture[r - 1].first)) << r;
      EXPECT_EQ(row.at(kPicture).text(), c.label_picture[r - 1].second) << r;
    }
  }
}

TEST_F(Rows, OneRowPerFieldOfTheTargetLayout) {
  // Descriptor row i + 1 describes layout field i, a pairing the inherited-field and
  // numeric-picture tests use. Equal sizes are what keeps their indexing inside both lists. Entry
  // 13 is left out of this loop and gets a fixed count instead.
  for (int n = 1; n <= 12; ++n) EXPECT_EQ(rows(n).array()->size(), target_layout(n)->size()) << n;
  EXPECT_EQ(rows(13).array()->size(), 15u);  // the password table's fifteen fields
}

// Rows whose expressions or help the register's tables give: lookup, default, pre-edit,
// validation and help of each.
TEST_F(Rows, QuotedExpressionsAndHelpTexts) {
  // One expected row: the entry, the row in it, then the five expression and help columns in the
  // order lookup, default, pre-edit, validation, help. An empty string means that the column must
  // be empty, not that it is ignored.
  struct Case {
    int n;
    int row;
    const char* lookup;
    const char* def;
    const char* pre;
    const char* valid;
    const char* help;
  };
  // Not every row is listed, but each row with a validation, lookup, default or pre-edit
  // expression is, apart from the inherited ones. Together with CountsPerEntry this catches an
  // expression added to an unlisted row: the count of its entry goes up. The texts write ä where
  // Portuguese has ã, and "NíVEL" with a small í, because code page 437 has neither ã nor Í; the
  // comparison is byte for byte, so correcting the spelling here would break it.
  const Case cases[] = {
      {1, 1, "", "", "", "ct_mes>0 .and. ct_mes<13~MES näo aceitável", "Mes Referencia"},
      {1, 2, "", "", "", "ct_ano>0~ANO näo aceitável", "Ano Referencia"},
      {1, 3, "", "", "", "!EMPT(ct_data)~Necessário informar DATA", "Data Referencia"},
      {1, 4, "", "", "", "!EMPT(ct_razao)~Necessário informar RAZAO SOCIAL", "Razao Social - Nome da Prefeitura"},
      {1, 7, "", "", "", "!EMPT(ct_cidade)~Necessário informar CIDADE", "Nome da Cidade"},
      {1, 8, "", "", "", "VUF(ct_uf)~UNIDADE DA FEDERAÇÄO inválida", "Unidade da Federacao"},
      {1, 10, "", "", "", "VCGC(ct_cgc)~CGC näo aceitável", "Numero do CGC"},
      {1, 12, "", "", "", "ct_emp>0~EMPRESA näo aceitável", "Numero da Empresa"},
      {1, 13, "", "", "", "", "Nome de Responsavel por Servico"},
      {1, 14, "", "", "", "", "Nome de Responsavel por Servico"},
      {1, 15, "", "", "", "", "Nome de Responsavel por Servico"},
      {1, 16, "", "", "", "", "% Juros"},
      {1, 17, "", "", "", "ct_tjuros $ 'dma '~JUROS näo aceitável", "Tipo de Juros  d-ao dia  m-ao mes  a-ao ano"},
      {1, 18, "", "", "", "", "% Multa"},
      {1, 19, "", "", "", "", "U.Fiscal Atual"},
      {1, 20, "", "", "", "ct_imulta $ 'SN '~MULTA SOBRE JUROS näo aceitável", "Multa incide sobre juros?"},
      {1, 21, "", "", "", "ct_iniatu $ 'VI '~INICIO DA ATUALIZACAO näo aceitável", "Inicio da Atualizacao"},
      {1, 22, "", "", "", "", "Descr. Lei Parcelamento"},
      {2, 1, "", "", "", "tr_cod>0~CODIGO näo aceitável", "Cod. Tributo"},
      {2, 2, "", "", "", "!EMPT(tr_nome)~Necessário informar DESCRICAO", "Descricao (nome do tributo)"},
      {2, 5, "", "", "", "!EMPT(tr_sigla)~Necessário informar SIGLA", "Sigla"},
      {3, 1, "", "", "", "mesr>0 .and. mesr<13~MES näo aceitável", "Mes"},
      {3, 2, "", "", "", "anor>0~ANO näo aceitável", "Ano"},
      {4, 1, "", "", "", "codigo>0~CODIGO näo aceitável", "Codigo do Lancamento"},
      {4, 2, "", "", "", "!EMPT(descr)~Necessário informar DESCRICAO", "Descricao"},
      {5, 1, "VDBF(6,29,20,77,'DATRIB',{'tr_cod','tr_nome'},1,'tr_cod',[])", "", "",
       "PTAB(STR(tributo,02,00),'DATRIB',1)~TRIBUTO näo existe na tabela", "Tributo"},
      {5, 2, "", "", "", "codcon>0~CODIGO näo aceitável", "Cod. Contribuinte"},
      {5, 5, "", "", "", "!EMPT(contrib)~Necessário informar CONTRIB", "Contribuinte"},
      {5, 21, "", "", "", "", "Isento Imposto"},
      {5, 22, "", "", "", "", "Isento de Taxas"},
      {5, 32, "", "", "", "VUF(euf)~UNIDADE DA FEDERAÇÄO inválida", "UF"},
      {6, 4, "", "", "", "exer>0~EXER näo aceitável", "Exercicio"},
      {6, 6, "", "", "", "certidao>0~CERTIDAO näo aceitável", "Certidao"},
      {6, 7, "", "", "", "livro>0~LIVRO näo aceitável", ""},
      {6, 8, "", "", "", "folha>0~FOLHA näo aceitável", "Folha"},
      {6, 11, "", "", "", "", "Parc. Devedoras"},
      {6, 12, "", "", "", "!empty(dtvenc)~DT. VENCIMENTO näo aceitável", "Data Vencto mais antigo"},
      {6, 13, "", "", "", "!EMPT(dtinsc)~Necessário informar DT. INSCRICAO", "Data Inscricao"},
      {6, 18, "", "", "", "princ>0~PRINCIPAL näo aceitável", "Principal"},
      {6, 22, "", "", "", "PTAB(STR(cod1,02,00),'TABDIV',1) .or. cod1=0~COD näo existe na tabela", "Cod. Lancto"},
      {6, 24, "", "", "", "", "Valor em Un. Fiscal"},
      {6, 25, "", "", "", "PTAB(STR(cod2,02,00),'TABDIV',1) .or. cod2=0~COD näo existe na tabela", "Cod. Lancto"},
      {6, 27, "", "", "", "", "Valor em Un. Fiscal"},
      {6, 28, "", "", "", "PTAB(STR(cod3,02,00),'TABDIV',1) .or. cod3=0~COD näo existe na tabela", "Cod. Lancto"},
      {6, 30, "", "", "", "", "Valor em Un. Fiscal"},
      {6, 31, "", "", "", "PTAB(STR(cod4,02,00),'TABDIV',1) .or. cod4=0~COD näo existe na tabela", "Cod. Lancto"},
      {6, 33, "", "", "", "", "Valor em Un. Fiscal"},
      {6, 34, "", "", "", "PTAB(STR(cod5,02,00),'TABDIV',1) .or. cod5=0~COD näo existe na tabela", "Cod. Lancto"},
      {6, 36, "", "", "", "", "Valor em Un. Fiscal"},
      {6, 37, "", "", "", "PTAB(STR(cod6,02,00),'TABDIV',1) .or. cod6=0~COD näo existe na tabela", "Cod. Lancto"},
      {6, 39, "", "", "", "", "Valor em Un. Fiscal"},
      {6, 40, "", "", "", "PTAB(STR(cod7,02,00),'TABDIV',1) .or. cod7=0~COD näo existe na tabela", "Cod. Lancto"},
      {6, 42, "", "", "", "", "Valor em Un. Fiscal"},
      {6, 43, "", "", "", "PTAB(STR(cod8,02,00),'TABDIV',1) .or. cod8=0~COD näo existe na tabela", "Cod. Lancto"},
      {6, 45, "", "", "", "", "Valor em Un. Fiscal"},
      {6, 46, "", "", "", "PTAB(STR(cod9,02,00),'TABDIV',1) .or. cod9=0~COD näo existe na tabela", "Cod. Lancto"},
      {6, 48, "", "", "", "", "Valor em Un. Fiscal"},
      {6, 61, "", "", "", "", "Fator Desconto"},
      {7, 1, "VDBF(6,29,20,77,'DATRIB',{'tr_cod','tr_nome'},1,'tr_cod',[])", "", "",
       "PTAB(STR(tributo,02,00),'DATRIB',1)~TRIBUTO näo existe na tabela", "Tributo"},
      {7, 2, "", "", "", "exer>0~EXER näo aceitável", "Exercicio"},
      {7, 3, "", "", "", "codcon>0~CODIGO näo aceitável", "Cod. Contribuinte"},
      {7, 6, "", "", "", "!EMPT(contrib)~Necessário informar CONTRIB", "Contribuinte"},
      {7, 16, "", "", "", "", "Isento Imposto"},
      {7, 17, "", "", "", "", "Isento de Taxas"},
      {8, 6, "", "", "", "!EMPT(dtvenc)~Necessário informar DT.VENCTO", "Data Vencto"},
      {8, 7, "", "", "", "vrpar>0~VR. PARCELA näo aceitável", "Vr. Parcela"},
      {9, 1, "VDBF(6,29,20,77,'DATRIB',{'tr_cod','tr_nome'},2,'tr_cod',[])", "", "",
       "PTAB(STR(db_trib,02,00),'DATRIB',1)~TRIBUTO näo existe na tabela", "Tributo"},
      {9, 5, "", "", "", "", "Situacao do Debito"},
      {9, 8, "", "", "", "", "Valor Total para o Exercicio"},
      {9, 9, "", "", "", "!EMPT(db_nome)~Necessário informar NOME", "Nome Requer."},
      {9, 11, "", "", "", "!EMPT(db_nlog)~Necessário informar NOME LOGRADOURO", "Nome Logradouro"},
      {9, 15, "", "", "", "VUF(db_uf)~UNIDADE DA FEDERAÇÄO inválida", "UF"},
      {9, 21, "", "", "", "", "Tipo Divida (E=Executada)"},
      {10, 5, "", "1", "", "lp_seqd>0~SEQ. näo aceitável", "Sequencia"},
      {10, 6,
       "VDBF(6,22,20,77,'DIVATI',{'codcon','unid','exer','seq','certidao'},1,'ret_deb',[empty(datbai) .and. dadeb->db_trib=tributo])",
       "", "", "lp_cod>0~CODIGO näo aceitável", "Cod. Contribuinte"},
      {10, 8, "VDBF(6,22,20,77,'A04TMP',{'exer','seq','certidao','valor','dtvenc','dtinsc'},1,'ret_dados',[])", "",
       "gera_div(db_trib,lp_cod,lp_unid)", "lp_exer>0~EXER näo aceitável", "Exercicio da Divida"},
      {11, 7, "", "", "", "", "Digito de Verificacao do Controle de Baixa"},
      {11, 8, "", "", "", "!EMPT(pa_dtvenc)~Necessário informar DATA VENC.", "Data do Vencimento"},
      {11, 9, "VDBF(6,52,20,77,'TABDIV',{'codigo','descr'},1,'codigo',[])", "", "",
       "PTAB(STR(pa_cl1,02,00),'TABDIV',1) .or. pa_cl1=0~COD. LANC. näo existe na tabela", "Codigo do Lancamento"},
      {11, 11, "VDBF(6,52,20,77,'TABDIV',{'codigo','descr'},1,'codigo',[])", "", "",
       "PTAB(STR(pa_cl2,02,00),'TABDIV',1) .or. pa_cl2=0~COD. LANC. näo existe na tabela", "Codigo do Lancamento"},
      {11, 13, "VDBF(6,52,20,77,'TABDIV',{'codigo','descr'},1,'codigo',[])", "", "",
       "PTAB(STR(pa_cl3,02,00),'TABDIV',1) .or. pa_cl3=0~COD. LANC. näo existe na tabela", "Codigo do Lancamento"},
      {11, 15, "VDBF(6,52,20,77,'TABDIV',{'codigo','descr'},1,'codigo',[])", "", "",
       "PTAB(STR(pa_cl4,02,00),'TABDIV',1) .or. pa_cl4=0~COD. LANC. näo existe na tabela", "Codigo do Lancamento"},
      {11, 17, "VDBF(6,52,20,77,'TABDIV',{'codigo','descr'},1,'codigo',[])", "", "",
       "PTAB(STR(pa_cl5,02,00),'TABDIV',1) .or. pa_cl5=0~COD. LANC. näo existe na tabela", "Codigo do Lancamento"},
      {11, 19, "VDBF(6,52,20,77,'TABDIV',{'codigo','descr'},1,'codigo',[])", "", "",
       "PTAB(STR(pa_cl6,02,00),'TABDIV',1) .or. pa_cl6=0~COD. LANC. näo existe na tabela", "Codigo do Lancamento"},
      {11, 21, "VDBF(6,52,20,77,'TABDIV',{'codigo','descr'},1,'codigo',[])", "", "",
       "PTAB(STR(pa_cl7,02,00),'TABDIV',1) .or. pa_cl7=0~COD. LANC. näo existe na tabela", "Codigo do Lancamento"},
      {11, 23, "VDBF(6,52,20,77,'TABDIV',{'codigo','descr'},1,'codigo',[])", "", "",
       "PTAB(STR(pa_cl8,02,00),'TABDIV',1) .or. pa_cl8=0~COD. LANC. näo existe na tabela", "Codigo do Lancamento"},
      {11, 33, "", "", "", "", "Situacao do Pagamento - Controle"},
      {11, 35, "", "", "", "", "Lote - Controle de Baixa"},
      {12, 4, "", "", "", "exer>0~EXER näo aceitável", "Exercicio"},
      {12, 6, "", "", "", "certidao>0~CERTIDAO näo aceitável", "Certidao"},
      {12, 7, "", "", "", "!empty(dtvenc)~DT. VENCIMENTO näo aceitável", "Data Vencto mais antigo"},
      {12, 8, "", "", "", "!EMPT(dtinsc)~Necessário informar DT. INSCRICAO", "Data Inscricao"},
      {12, 10, "", "", "", "", "Vr.Atualizado"},
      {12, 11, "", "", "", "", "Fator Desconto"},
      {13, 2, "", "", "", "!EMPTY(nome)~Necessário informar NOME", ""},
      {13, 3, "", "", "MTAB([1. Operaçäo |2. Manutençäo|3. Gerência ],[NíVEL DE ACESSO])", "nace$[123]~NíVEL DE ACESSO inválido",
       ""},
  };
  for (const auto& c : cases) {
    // Names the failing place as entry/row, such as "10/8", since the five comparisons below would
    // otherwise not tell which case they belong to.
    SCOPED_TRACE(std::to_string(c.n) + "/" + std::to_string(c.row));
    EXPECT_EQ(col(c.n, c.row, kLookup), cp(c.lookup));
    EXPECT_EQ(col(c.n, c.row, kDefault), cp(c.def));
    EXPECT_EQ(col(c.n, c.row, kPreEdit), cp(c.pre));
    // A validation is a condition, a "~" and the message for the operator, held in one text. Both
    // halves are compared at once, so a reworded message fails here just like a changed condition.
    EXPECT_EQ(col(c.n, c.row, kValidation), cp(c.valid));
    EXPECT_EQ(col(c.n, c.row, kHelp), cp(c.help));
  }
}

// An inherited row holds "I" alone in its validation column and has its lookup, default, pre-edit
// and help columns empty. Its label and picture stay filled or empty as the first test lists them
// and are not looked at here.
TEST_F(Rows, InheritedFieldsCarryTheMarkerAndNothingElse) {
  struct Case {
    int n;
    std::vector<int> rows;
  };
  // Entries without inherited rows are listed too, with an empty set, so that the walk proves they
  // have none. In entries 6, 8, 10 and 11 the last number is the entry's last row, the one
  // labelled "Flag"; the others are leading rows.
  const Case cases[] = {
      {1, {}},
      {2, {}},
      {3, {}},
      {4, {}},
      {5, {}},
      {6, {1, 2, 3, 65}},
      {7, {}},
      {8, {1, 2, 3, 4, 12}},
      {9, {}},
      {10, {1, 2, 3, 4, 14}},
      {11, {1, 2, 3, 4, 39}},
      {12, {1, 2, 3}},
      {13, {1}},
  };
  // Turned into sets keyed by entry, so that each row walked can be looked up by its number, in
  // whatever order the table gives it.
  std::map<int, std::set<int>> marked;
  for (const auto& c : cases) marked[c.n] = std::set<int>(c.rows.begin(), c.rows.end());
  int count = 0;
  each_row([&](int n, int r, const Value& row) {
    bool inherited = row.at(kValidation).text() == "I";
    // Works both ways: a listed row without the marker fails, and so does a marker on a row that
    // is not listed.
    EXPECT_EQ(inherited, marked[n].count(r) == 1) << n << "/" << r;
    if (!inherited) return;
    ++count;
    for (int c : {kLookup, kDefault, kPreEdit, kHelp}) EXPECT_EQ(row.at(static_cast<std::size_t>(c)).text(), "") << n << "/" << r;
  });
  // The sum of the table: 4 + 5 + 5 + 5 + 3 + 1 for entries 6, 8, 10, 11, 12 and 13. A change to
  // the sets above has to change this number as well.
  EXPECT_EQ(count, 23);
  // The detail tables' inherited rows are exactly their master-linked leading fields.
  for (int n : {6, 8, 10, 11}) {
    // The number of master links says how many leading rows must be marked: with three links, rows
    // 1, 2 and 3. This ties the fixed table above to the link data, so adding a link without
    // marking its row fails here.
    auto links = entry_data(n).master_links.size();
    for (std::size_t r = 1; r <= links; ++r) EXPECT_EQ(marked[n].count(static_cast<int>(r)), 1u) << n;
  }
  for (int n = 1; n <= 12; ++n) {
    // The layout is searched by field name, so the test follows the field when rows are inserted
    // before it. Layouts without flag_excl simply pass.
    const auto& layout = *target_layout(n);
    for (std::size_t i = 0; i < layout.size(); ++i)
      if (layout[i].name == "flag_excl") {
        // Layout indexes count from 0 and rows from 1: a field at index 64 is row 65.
        EXPECT_EQ(col(n, static_cast<int>(i) + 1, kValidation), "I") << n;
      }
  }
}

// Counts per entry: rows, inherited rows, condition~message validations, rows with a
// lookup, default or pre-edit expression, display rows.
TEST_F(Rows, CountsPerEntry) {
  // Serves both as the expected line and, below, as the measured one, so the order of its members
  // must match the initializer of got. The validated count leaves out the inherited rows.
  struct Case {
    int n;
    std::size_t rows, inherited, validated, expressions, displays;
  };
  // The figures follow from the table of expressions. Entry 6 has 16 validations: seven on its own
  // fields and nine on the code fields cod1 to cod9. Entry 11 has nine: the due date and eight
  // codes.
  const Case cases[] = {
      {1, 24, 0, 11, 0, 0},  {2, 5, 0, 3, 0, 0},   {3, 5, 0, 2, 0, 0},   {4, 5, 0, 2, 0, 0},  {5, 33, 0, 4, 1, 1},
      {6, 65, 4, 16, 0, 12}, {7, 24, 0, 4, 1, 1},  {8, 12, 5, 2, 0, 0},  {9, 23, 0, 4, 1, 1}, {10, 14, 5, 3, 3, 0},
      {11, 39, 5, 9, 8, 8},  {12, 11, 3, 4, 0, 0}, {13, 15, 1, 2, 1, 0},
  };
  std::size_t all_rows = 0, all_displays = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    // Rows and displays are measured at once; the three zeros are counted up in the loop over the
    // rows.
    Case got{c.n, rows(c.n).array()->size(), 0, 0, 0, displays(c.n).array()->size()};
    for (const Value& row : *rows(c.n).array()) {
      // A copy of the cell's text that sorts the row into one of three groups: "I" is inherited,
      // any other text is a validation, and an empty one counts as neither.
      const std::string v = row.at(kValidation).text();
      if (v == "I") ++got.inherited;
      else if (!v.empty()) ++got.validated;
      // Counts rows, not expressions. Row 8 of entry 10 has both a lookup and a pre-edit
      // expression and still adds one, so with rows 5 and 6 the entry comes to 3.
      if (!row.at(kLookup).text().empty() || !row.at(kDefault).text().empty() || !row.at(kPreEdit).text().empty())
        ++got.expressions;
    }
    // These are non-fatal checks, so one run shows all the figures of an entry that differ, and
    // the walk still reaches the totals.
    EXPECT_EQ(got.rows, c.rows);
    EXPECT_EQ(got.inherited, c.inherited);
    EXPECT_EQ(got.validated, c.validated);
    EXPECT_EQ(got.expressions, c.expressions);
    EXPECT_EQ(got.displays, c.displays);
    all_rows += got.rows;
    all_displays += got.displays;
  }
  // The totals add up what was measured, not the expected column, and so also guard against an
  // entry dropped from the table: its rows would be missing from the 275.
  EXPECT_EQ(all_rows, 275u);
  EXPECT_EQ(all_displays, 23u);
}

// Rules of form that hold whatever the texts say, which makes this the test a new row meets first
// if it is badly shaped. The three counters are compared once, after the walk.
TEST_F(Rows, RulesAcrossTheDictionary) {
  int help_is_label = 0, help_empty = 0, no_picture = 0;
  // The function parts a picture may begin with, taken up to the first blank. "@A@!" is one entry
  // because it has no blank inside. A picture with a new function needs its name added here.
  const std::set<std::string> functions = {"@!", "@D", "@E", "@e", "@Z", "@EZ", "@R", "@A@!"};
  each_row([&](int n, int r, const Value& row) {
    SCOPED_TRACE(std::to_string(n) + "/" + std::to_string(r));
    const std::string help = row.at(kHelp).text();
    // Adds 1 when the help merely repeats the label, as the comparison's true counts as 1. Both
    // texts come from the catalogue in the same encoding, so no conversion is needed.
    help_is_label += help == row.at(kLabel).text();
    help_empty += help.empty();
    // Columns 5 and 6 are embedded between double quotes when bound to an input field.
    for (int c : {kLookup, kDefault, kPreEdit, kValidation})
      EXPECT_EQ(row.at(static_cast<std::size_t>(c)).text().find('"'), std::string::npos);
    const std::string v = row.at(kValidation).text();
    if (!v.empty() && v != "I") {
      // Exactly one "~", with something on each side. In "livro>0~LIVRO näo aceitável" it stands
      // at position 7: above 0, so there is a condition, and 8 is below the length, so there is a
      // message. A second "~" inside a message would fail.
      EXPECT_EQ(std::count(v.begin(), v.end(), '~'), 1) << v;
      EXPECT_GT(v.find('~'), 0u);
      EXPECT_LT(v.find('~') + 1, v.size());
    }
    const std::string pic = row.at(kPicture).text();
    // Leaves the row here, so the checks further down, the one on "|" included, are skipped for a
    // row without a picture. The help counters and the validation rule come earlier and still see
    // it.
    if (pic.empty()) {
      ++no_picture;
      return;
    }
    std::string tmpl = pic;
    if (pic[0] == '@') {
      // "@E 999,999.99" gives the function "@E" and the template "999,999.99". For "@D" no blank
      // is found, the function is the whole picture and the template becomes empty, which the next
      // check accepts.
      std::string fn = pic.substr(0, pic.find(' '));
      EXPECT_EQ(functions.count(fn), 1u) << pic;
      tmpl = fn.size() == pic.size() ? "" : pic.substr(fn.size() + 1);
    }
    // The template may hold only digit places, "!" and the separators listed. A letter or a blank
    // inside it fails, as does a second function after the blank.
    EXPECT_EQ(tmpl.find_first_not_of("9!,.-/"), std::string::npos) << pic;
    // A help box splits at "|": only the rights rows have several lines.
    if (help.find('|') != std::string::npos) {
      EXPECT_EQ(help, rights_help_text());
    }
  });
  // Exact counts, so giving a row its own help text, or clearing one, needs an update here. The
  // inherited rows, which have no help, make up 23 of the 28 empty ones.
  EXPECT_EQ(help_is_label, 81);
  EXPECT_EQ(help_empty, 28);
  // The same 30 rows whose picture is "" in the table of the first test; the two have to change
  // together.
  EXPECT_EQ(no_picture, 30);
}

// Numeric pictures fit their field: as many digit places as the field has digits, and the
// decimals after the point.
TEST_F(Rows, NumericTemplatesMatchTheirFields) {
  for (int n = 1; n <= 12; ++n) {
    const auto& layout = *target_layout(n);
    for (std::size_t i = 0; i < layout.size(); ++i) {
      std::string pic = col(n, static_cast<int>(i) + 1, kPicture);
      // Date, character and other fields are passed over, and so are numeric fields without a
      // picture, which have nothing to compare.
      if (layout[i].type != 'N' || pic.empty()) continue;
      SCOPED_TRACE(std::to_string(n) + " " + layout[i].name + " " + pic);
      // Drops the function and its blank: "@E 999,999,999.99" leaves "999,999,999.99". The step
      // relies on a blank after the function; without one the search result plus 1 wraps to 0 and
      // the whole picture is kept.
      std::string tmpl = pic[0] == '@' ? pic.substr(pic.find(' ') + 1) : pic;
      auto point = tmpl.find('.');
      // The template "999,999,999.99" is 14 long with its point at 11, which leaves 14 - 11 - 1 =
      // 2 decimals. The first point counts, so the thousands separator of a numeric picture has to
      // be the comma.
      int decimals = point == std::string::npos ? 0 : static_cast<int>(tmpl.size() - point - 1);
      EXPECT_EQ(decimals, layout[i].decimals);
      int digits = static_cast<int>(std::count(tmpl.begin(), tmpl.end(), '9'));
      // The stored width of a field with decimals includes the point, hence the 1 taken off.
      // "999.99" has five digit places and needs a width of at least 6. The bound is an upper one:
      // a picture with fewer places than the field passes.
      EXPECT_LE(digits, layout[i].width - (layout[i].decimals ? 1 : 0));
    }
  }
}

TEST_F(Rows, RightsRowsShareTheNineLineHelp) {
  const std::string& text = rights_help_text();
  // Each line with its length in code page 437 bytes. The trailing blanks are part of the text and
  // are counted. The last line is empty, so the whole text ends in a separator.
  const std::pair<const char*, std::size_t> lines[] = {
      {"DIGITE INICIAIS DAS ROTINAS CERCEADAS AO USUÅRIO", 48},
      {"P. Procura    F. Filtragem    D. Digitaçäo     ", 47},
      {"M. Modifica   E. Exclui       R. Recupera      ", 47},
      {"V. Vê global  N. Nova coluna  A. Apaga coluna  ", 47},
      {"I. Imprime    O. Ordena       Q. Quantifica    ", 47},
      {"L. Localiza   G. Global       C. Congela Colunas", 48},
      {"T. Tamanho    J. nova Janela X. eXporta       ", 46},
      {"Z. totaliZa                                    ", 47},
      {"", 0},
  };
  std::string joined;
  for (std::size_t i = 0; i < 9; ++i) {
    std::string line = cp(lines[i].first);
    // Checked line by line before the whole, so a lost blank is reported with its line number. The
    // first line is 48 bytes after conversion; in UTF-8 it would be 49 because of the Å.
    EXPECT_EQ(line.size(), lines[i].second) << i + 1;
    joined += line;
    // A bar after each line but the last: eight bars for nine lines.
    if (i < 8) joined += "|";
  }
  EXPECT_EQ(text, joined);
  // The line lengths add up to 377, and the eight bars make 385.
  EXPECT_EQ(text.size(), 385u);
  EXPECT_EQ(text.back(), '|');
  // Every routine letter a rights field may hold appears once at the head of an item.
  for (char letter : std::string("PFDMERVNAIOQLGCTJXZ"))
    EXPECT_NE(text.find(std::string(1, letter) + ". "), std::string::npos) << letter;
  // Rows 4 to 15 of entry 13 are the twelve rights fields; the rows before them are the password,
  // the user and the level. Row 4 takes the short title of entry 1 and row 14 that of entry 11,
  // hence r - 3, and row 15 has no entry behind it.
  for (int r = 4; r <= 15; ++r) {
    EXPECT_EQ(col(13, r, kHelp), text) << r;
    EXPECT_EQ(col(13, r, kPicture), "@A@!") << r;
    // The rights rows repeat the short titles of entries 1 to 11, then "Temporario".
    EXPECT_EQ(col(13, r, kLabel), r < 15 ? short_title(r - 3) : "Temporario") << r;
  }
}

// A display row has three columns: an expression as text, then a row and a column as numbers.
// Order counts as well as content, because the lists are compared place by place.
TEST_F(Rows, DisplayRowsInOrder) {
  struct Case {
    int n;
    const char* expr;
    int row;
    int column;
  };
  std::vector<Case> cases = {
      {5, "LEFT(TRAN(DATRIB->tr_nome,[@!]),40)", 1, 15},
      {7, "LEFT(TRAN(DATRIB->tr_nome,[@!]),40)", 1, 21},
      {9, "LEFT(TRAN(DATRIB->tr_nome,[@!]),40)", 1, 16},
  };
  // One description beside each of the nine codes of entry 6, on rows 8 to 16 in the same column.
  // They must be added before the three that follow, since the catalogue lists them first.
  for (int i = 0; i < 9; ++i) cases.push_back({6, "LEFT(TRAN(TABDIV->descr,[@!]),17)", 8 + i, 6});
  cases.push_back({6, "LEFT(TRAN(certidao,[999999]),06)", 4, 13});
  cases.push_back({6, "LEFT(TRAN(livro,[9999]),04)", 4, 29});
  cases.push_back({6, "LEFT(TRAN(folha,[9999]),04)", 4, 43});
  // The same for the eight codes of entry 11, on rows 3 to 10.
  for (int i = 0; i < 8; ++i) cases.push_back({11, "LEFT(TRAN(TABDIV->descr,[@!]),17)", 3 + i, 39});
  std::map<int, std::vector<Case>> by_entry;
  // Splits the flat list by entry and keeps the order of addition inside each one, so cases of
  // different entries may be mixed above but not reordered within an entry.
  for (const auto& c : cases) by_entry[c.n].push_back(c);
  for (int n = 1; n <= kEntryCount; ++n) {
    SCOPED_TRACE(n);
    // An entry without cases gets an empty list from this lookup, so the size check below demands
    // that it has no display rows at all.
    const auto& want = by_entry[n];
    // Fatal, so that the loop never asks the catalogue for a display row it does not have.
    ASSERT_EQ(displays(n).array()->size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      Value d = displays(n).at(i + 1);
      ASSERT_EQ(d.array()->size(), 3u);
      EXPECT_EQ(d.at(1).text(), want[i].expr);
      EXPECT_EQ(d.at(2).number(), want[i].row);
      EXPECT_EQ(d.at(3).number(), want[i].column);
    }
  }
}

// Keeps each help text to a single line of at most 50 characters. The length in bytes is the
// length in characters here, because the catalogue's texts are in code page 437.
TEST_F(Rows, OurHelpTextsAreShortPortugueseLines) {
  each_row([&](int n, int r, const Value& row) {
    const std::string help = row.at(kHelp).text();
    // The rights help is 385 bytes in several lines and has a test of its own, so rows that carry
    // it are left out.
    if (help == rights_help_text()) return;
    EXPECT_LE(help.size(), 50u) << n << "/" << r;
    // The loop variable is unsigned on purpose of the comparison: accented letters lie above 7Fh
    // and, where plain char is signed, would be negative and fail the lower bound. Control
    // characters and 7Fh are refused; an empty help has nothing to check and passes.
    for (unsigned char ch : help) EXPECT_TRUE(ch >= 0x20 && ch != 0x7F) << n << "/" << r;
  });
}
