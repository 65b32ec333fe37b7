// The built catalogue against the register's tables: every element of every entry, the
// master and detail links, the index field numbers against the target layouts, and the
// typed readers the run uses.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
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

// Expected texts are written here as UTF-8 and turned into the program's CP437 bytes.
std::string cp(std::string_view utf8) { return platform::utf8_to_cp437(utf8); }

// The value must be a list, since array() is dereferenced unchecked. An empty list gives an empty
// vector, which is how the tests below expect absent indexes, links and details.
std::vector<std::string> texts(const Value& list) {
  std::vector<std::string> out;
  for (const Value& v : *list.array()) out.push_back(v.text());
  return out;
}

// Builds the whole catalogue before each test. The order in SetUp matters: NTXPW must be set
// before KOV_ATR1, which copies its value into the password entry, and both KOV_ATRI and KOV_ATR1
// are needed, since entry 9 is ready after the first but entry 10 only after the second.
class Built : public ::testing::Test {
 protected:
  void SetUp() override {
    h.rt->vars.set("NTXPW", "/dados/senhas/KOVPW");
    create_sistema();
    KOV_ATRI();
    KOV_ATR1();
  }
  // Entries count from 1. The value returned shares its list with SISTEMA, so writing through
  // array() changes the catalogue that the readers see.
  Value entry(int n) { return h.rt->vars.get("SISTEMA").at(static_cast<std::size_t>(n)); }
  // The element number e also counts from 1, as do the kFileName style constants; indexing the
  // vector behind array() directly therefore needs e - 1.
  Value el(int n, int e) { return entry(n).at(static_cast<std::size_t>(e)); }
  // Every test has its own fixture object and so its own runtime, which lets a test alter SISTEMA
  // or NTXPW without upsetting the next one.
  testing_support::HeadlessRuntime h;
};

}  // namespace

TEST_F(Built, ThirteenEntriesOfThirteenElementsWithTheirKinds) {
  Value s = h.rt->vars.get("SISTEMA");
  ASSERT_TRUE(s.is_array());
  ASSERT_EQ(s.array()->size(), 13u);
  for (int n = 1; n <= 13; ++n) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(entry(n).is_array());
    ASSERT_EQ(entry(n).array()->size(), 13u);
    // One letter per element, C for text and A for a list: elements 1, 2 and 6 are texts and the
    // other ten are lists.
    const char kinds[] = "CCAAACAAAAAAA";
    for (int e = 1; e <= 13; ++e) EXPECT_EQ(el(n, e).type_letter(), kinds[e - 1]) << "element " << e;
    // Every entry is a fresh list: changing one leaves the others alone.
    for (int m = 1; m < n; ++m) EXPECT_NE(entry(n).array(), entry(m).array());
  }
}

TEST_F(Built, EntriesHoldTheirTitlesFileWindowAndSettings) {
  // The expected contents of one entry. The window list has six numbers or eight, and mode and
  // indexed are the two elements of the settings list. For rows and displays only the number of
  // rows is held, not what is in them.
  struct Case {
    int n;
    const char* file;
    const char* short_title;
    const char* long_title;
    std::vector<int> window;
    int mode;
    bool indexed;
    std::vector<std::string> details;
    std::size_t rows;
    std::size_t displays;
  };
  // For entries 1 to 12 the rows figure equals the field count of the target layout, 24 for
  // CONTROLE and 65 for DIVATI, so adding a field to a layout means changing both. Only CONTROLE,
  // which has no index, expects false for indexed.
  const Case cases[] = {
      {1, "CONTROLE", "Parâmetros do sistema", "Parâmetros do sistema", {1, 1, 1, 7, 23, 75}, 1, false, {}, 24, 0},
      {2, "DATRIB", "Cadastro de Tributos", "Cadastro de Tributos", {1, 1, 2, 2, 23, 77, 3, 18}, 1, true, {}, 5, 0},
      {3, "INDICE", "Tabela de Indices", "Tabela de Indices", {1, 1, 2, 2, 23, 78, 3, 18}, 1, true, {}, 5, 0},
      {4, "TABDIV", "Tabela de Lancamentos", "Tabela de Lancamentos", {1, 1, 2, 12, 23, 69, 3, 18}, 1, true, {}, 5, 0},
      {5, "CADDIV", "Cadastro de Divida Ativa", "Cadastro de Divida Ativa", {1, 1, 1, 2, 17, 77}, 1, true, {"DIVATI"}, 33, 1},
      {6, "DIVATI", "Debitos em Divida Ativa", "Debitos em Divida Ativa", {1, 1, 4, 1, 23, 78}, 1, true, {}, 65, 12},
      {7, "DEBANT", "Lancamentos Anteriores", "Lancamentos Anteriores", {1, 1, 0, 2, 11, 77}, 1, true, {"LANANT"}, 24, 1},
      {8, "LANANT", "Parcelas Lanc. Anterior", "Parcelas dos Lanc. Anteriores", {1, 1, 8, 1, 23, 78, 3, 12}, 1, true, {}, 12, 0},
      {9,
       "DADEB",
       "Cabecalho Parcelamento",
       "Cabecalho do Parcelamento",
       {1, 1, 1, 1, 12, 78},
       3,
       true,
       {"PLANC", "DAPAR"},
       23,
       1},
      {10, "PLANC", "Lanctos do Parcelamento", "Lancamentos do Parcelamento", {1, 1, 8, 1, 23, 78, 3, 8}, 3, true, {}, 14, 0},
      {11, "DAPAR", "Parcelas do Parcelamento", "Parcelas do Parcelamento", {1, 1, 8, 0, 23, 79}, 3, true, {}, 39, 8},
      {12, "A04TMP", "Debitos em Divida Ativa", "Debitos em Divida Ativa", {1, 1, 4, 1, 23, 78}, 1, true, {}, 11, 0},
      {13, "KOVPW", "Senhas", "Usuários do sistema", {1, 1, 11, 19, 17, 51}, 3, true, {}, 15, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(el(c.n, kFileName).text(), c.file);
    EXPECT_EQ(el(c.n, kShortTitle).text(), cp(c.short_title));
    EXPECT_EQ(el(c.n, kLongTitle).text(), cp(c.long_title));
    std::vector<int> window;
    for (const Value& v : *el(c.n, kWindow).array()) {
      // Checked before the conversion to int, because a number stored with decimals could
      // otherwise compare equal to the whole one.
      EXPECT_EQ(v.num().decimals, 0);
      window.push_back(static_cast<int>(v.whole_or()));
    }
    // Comparing vectors also compares their lengths, so a window that gains or loses its last two
    // numbers fails even if the first six agree.
    EXPECT_EQ(window, c.window);
    Value settings = el(c.n, kSettings);
    ASSERT_EQ(settings.array()->size(), 2u);
    EXPECT_EQ(settings.at(1).number(), c.mode);
    EXPECT_EQ(settings.at(2).logical(), c.indexed);
    EXPECT_EQ(texts(el(c.n, kDetailTables)), c.details);
    EXPECT_EQ(el(c.n, kFieldRows).array()->size(), c.rows);
    EXPECT_EQ(el(c.n, kDisplayRows).array()->size(), c.displays);
  }
}

TEST_F(Built, IndexesInElementOrder) {
  // One index of entry n. The catalogue keeps these four values in four separate lists, and the
  // same position in each list belongs to the same index.
  struct Case {
    int n;
    const char* key;
    const char* title;
    const char* fields;
    const char* file;
  };
  // Rows of the same entry must stand in index order, because their position becomes the position
  // in the expected lists. The fields text holds two digits for each part of the key: 010203 for
  // CADDIV1 means fields 1, 2 and 3, and 0201 for INDICE1 puts field 2 ahead of field 1.
  const Case cases[] = {
      {2, "STR(tr_cod,02,00)", "Codigo", "01", "DATRIB1"},
      {2, "tr_nome", "Descricao", "02", "DATRIB2"},
      {2, "STR(tr_ant,02,00)", "Trib. Anterior", "04", "DATRIB3"},
      {3, "STR(anor,04,00)+STR(mesr,02,00)", "Ano+Mes", "0201", "INDICE1"},
      {4, "STR(codigo,02,00)", "Codigo", "01", "TABDIV1"},
      {4, "descr", "Descricao", "02", "TABDIV2"},
      {4, "STR(codcont,06,00)", "Cod.Contabil", "05", "TABDIV3"},
      {4, "STR(clant,02,00)", "Cod. Lanc. Ant.", "04", "TABDIV4"},
      {5, "STR(tributo,02,00)+STR(codcon,06,00)+STR(unid,03,00)", "Trib+Codigo+Unid", "010203", "CADDIV1"},
      {5, "contrib", "Nome Contrib.", "05", "CADDIV2"},
      {5, "STR(codcon,06,00)+STR(unid,03,00)", "Cod. Contr.+Unid.", "0203", "CADDIV3"},
      {5, "str(codant,14)", "Cod.Anterior", "10", "CADDIV4"},
      {6, "STR(tributo,02,00)+STR(codcon,06,00)+STR(unid,03,00)+STR(exer,04,00)+STR(seq,02,00)", "Trib+Cod+Uni+Exer",
       "0102030405", "DIVATI1"},
      {6, "STR(exer,04,00)+STR(certidao,06,00)", "Exer+Certidao", "0406", "DIVATI2"},
      {6, "DTOS(datbai)", "Dt.Pagamento", "55", "DIVATI3"},
      {7, "STR(tributo,02,00)+STR(exer,04,00)+STR(codcon,06,00)+STR(unid,03,00)", "Trib+Exer+Contrib", "01020304", "DEBANT1"},
      {7, "STR(tributo,02,00)+STR(codcon,06,00)+STR(unid,03,00)+STR(exer,04,00)", "Trib+Contrib+Exer", "01030402", "DEBANT2"},
      {7, "contrib", "Contribuinte", "06", "DEBANT3"},
      {8, "STR(tributo,02,00)+STR(exer,04,00)+STR(codcon,06,00)+STR(unid,03,00)+STR(parcela,02,00)", "Trib+Exer+Contrib",
       "0102030405", "LANANT1"},
      {9, "STR(db_trib,02,00)+STR(db_anop,04,00)+STR(db_nproc,06,00)+STR(db_seq,02,00)", "Processo", "01030204", "DADEB1"},
      {9, "db_nome", "Nome", "09", "DADEB2"},
      {9, "db_nlog+STR(db_num,05,00)", "Endereco", "1112", "DADEB3"},
      {10, "STR(db_trib,02,00)+STR(db_anop,04,00)+STR(db_nproc,06,00)+STR(db_seq,02,00)+STR(lp_seqd,03,00)", "Processo",
       "0102030405", "PLANC1"},
      {10, "STR(db_trib,02,00)+STR(lp_cod,06,00)+STR(lp_unid,03,00)+STR(lp_exer,04,00)+STR(lp_seq,02,00)", "Trib.+Identif.",
       "0106070809", "PLANC2"},
      {11, "STR(db_trib,02,00)+STR(db_anop,04,00)+STR(db_nproc,06,00)+STR(db_seq,02,00)+STR(pa_parc,02,00)", "Controle",
       "0102030405", "DAPAR1"},
      {11, "DTOS(pa_dtpag)+STR(pa_banco,03,00)+STR(pa_lote,04,00)", "Data Pgto", "323435", "DAPAR2"},
      {11, "STR(pa_lote,04,00)+DTOS(pa_dtpag)", "Lote Controle", "3532", "DAPAR3"},
      {12, "STR(tributo,02,00)+STR(codcon,06,00)+STR(unid,03,00)+STR(exer,04,00)+STR(seq,02,00)", "Trib+Cod+Uni+Exer",
       "0102030405", "A04TMP1"},
      {12, "STR(exer,04,00)+STR(certidao,06,00)", "Exer+Certidao", "0406", "A04TMP2"},
      {13, "pass", "", "02", ""},
  };
  std::map<int, std::vector<Case>> by_entry;
  for (const auto& c : cases) by_entry[c.n].push_back(c);
  for (int n = 1; n <= 13; ++n) {
    SCOPED_TRACE(n);
    // Entry 1 has no row above, so operator[] makes an empty vector for it and all four of its
    // lists are expected to be empty.
    const auto& want = by_entry[n];
    std::vector<std::string> keys, titles, fields, files;
    for (const auto& c : want) {
      keys.push_back(c.key);
      titles.push_back(c.title);
      fields.push_back(c.fields);
      // The password index carries the path held in NTXPW by SetUp, not a name made from the file
      // name, so the blank in its row is never compared.
      files.push_back(n == 13 ? "/dados/senhas/KOVPW" : c.file);
    }
    EXPECT_EQ(texts(el(n, kIndexKeys)), keys);
    EXPECT_EQ(texts(el(n, kIndexTitles)), titles);
    EXPECT_EQ(texts(el(n, kIndexFields)), fields);
    EXPECT_EQ(texts(el(n, kIndexFiles)), files);
  }
}

TEST_F(Built, IndexFilesAreTheFileNameAndOrdinal) {
  for (int n = 1; n <= 12; ++n) {
    std::vector<std::string> files = texts(el(n, kIndexFiles));
    // Ordinals start at 1 and have no padding: the fourth index of TABDIV is TABDIV4. Entry 13 is
    // left out of the loop because its index file comes from NTXPW.
    for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(files[i], el(n, kFileName).text() + std::to_string(i + 1)) << n;
  }
}

TEST_F(Built, DetailTablesLinkToTheirMaster) {
  struct Case {
    int detail;
    std::vector<std::string> links;
  };
  const Case cases[] = {
      {6, {"CADDIV->tributo", "CADDIV->codcon", "CADDIV->unid"}},
      {8, {"DEBANT->tributo", "DEBANT->exer", "DEBANT->codcon", "DEBANT->unid"}},
      {10, {"DADEB->db_trib", "DADEB->db_anop", "DADEB->db_nproc", "DADEB->db_seq"}},
      {11, {"DADEB->db_trib", "DADEB->db_anop", "DADEB->db_nproc", "DADEB->db_seq"}},
  };
  std::map<int, std::vector<std::string>> links;
  for (const auto& c : cases) links[c.detail] = c.links;
  // Entries that are no detail table get an empty vector from operator[], so this also proves that
  // they have no links.
  for (int n = 1; n <= 13; ++n) EXPECT_EQ(texts(el(n, kMasterLinks)), links[n]) << n;
  // Each link names a field of the detail's own layout, in field order, and the master
  // lists the detail among its detail tables.
  for (const auto& c : cases) {
    const auto& layout = *target_layout(c.detail);
    // A link at position i must name the detail's field i, so the linked fields have to be the
    // first ones of the layout.
    for (std::size_t i = 0; i < c.links.size(); ++i) {
      // CADDIV->tributo splits into the master CADDIV and, past the two characters of the arrow,
      // the field tributo.
      std::string master = c.links[i].substr(0, c.links[i].find("->"));
      EXPECT_EQ(c.links[i].substr(master.size() + 2), layout[i].name) << c.detail;
      int m = 1;
      while (m <= 12 && el(m, kFileName).text() != master) ++m;
      // The search ends with m at 13 when no entry has that file name, which stops the test here
      // instead of reading the details of the wrong entry.
      ASSERT_LE(m, 12);
      std::vector<std::string> details = texts(el(m, kDetailTables));
      EXPECT_NE(std::find(details.begin(), details.end(), el(c.detail, kFileName).text()), details.end());
    }
  }
}

// Each key names fields of the table; element 5 lists their layout positions in key order,
// two digits each, and every width and decimals in a key is the field's own.
TEST_F(Built, IndexFieldNumbersAreTheKeyFieldsLayoutPositions) {
  // The four forms a key part may take, told apart by which group matched: 1 to 3 are name, width
  // and decimals of STR, 4 and 5 name and width of the lower case str, 6 the name in DTOS, and 7 a
  // bare field name. The match is case sensitive, so a new spelling in a key needs a new branch
  // here.
  const std::regex part(R"(^(?:STR\((\w+),(\d\d),(\d\d)\)|str\((\w+),(\d+)\)|DTOS\((\w+)\)|(\w+))$)");
  int keys_checked = 0;
  for (int n = 1; n <= 12; ++n) {
    const auto& layout = *target_layout(n);
    std::vector<std::string> keys = texts(el(n, kIndexKeys)), numbers = texts(el(n, kIndexFields));
    // Both lists are read with the same k below, so unequal sizes must stop the test first.
    ASSERT_EQ(keys.size(), numbers.size());
    for (std::size_t k = 0; k < keys.size(); ++k) {
      SCOPED_TRACE(keys[k]);
      std::string positions;
      std::size_t start = 0;
      for (;;) {
        std::size_t plus = keys[k].find('+', start);
        // For the last part plus is npos, and the huge count that results is cut by substr to the
        // end of the key. The piece needs a name of its own because the match results keep
        // iterators into it.
        std::string piece = keys[k].substr(start, plus - start);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(piece, m, part)) << piece;
        // Exactly one of the four name groups takes part in a match, so the first one found is the
        // field name.
        std::string name = m[1].matched ? m[1] : m[4].matched ? m[4] : m[6].matched ? m[6] : m[7];
        auto f = std::find_if(layout.begin(), layout.end(), [&](const auto& d) { return d.name == name; });
        ASSERT_NE(f, layout.end()) << name;
        if (m[1].matched) {
          EXPECT_EQ(f->type, 'N');
          // STR(codcon,06,00) thus requires codcon to be numeric with width 6 and no decimals;
          // stoi reads the leading zeros as decimal.
          EXPECT_EQ(std::stoi(m[2]), f->width);
          EXPECT_EQ(std::stoi(m[3]), f->decimals);
        } else if (m[4].matched) {
          EXPECT_EQ(f->type, 'N');
          // This form has no decimals argument, so only the width can be compared.
          EXPECT_EQ(std::stoi(m[5]), f->width);
        } else {
          // Parts joined without STR must already be text, and DTOS needs a date field.
          EXPECT_EQ(f->type, m[6].matched ? 'D' : 'C');
        }
        // Layout positions count from 1 while the iterator difference counts from 0. For DAPAR2
        // the parts pa_dtpag, pa_banco and pa_lote stand at 32, 34 and 35, which gives 323435.
        const int pos = static_cast<int>(f - layout.begin()) + 1;
        // Always two digits, so position 4 becomes 04 and the numbers can be joined without a
        // separator. This holds up to position 99; the longest layout has 65 fields.
        positions += {static_cast<char>('0' + pos / 10), static_cast<char>('0' + pos % 10)};
        if (plus == std::string::npos) break;
        start = plus + 1;
      }
      EXPECT_EQ(positions, numbers[k]);
      ++keys_checked;
    }
  }
  // The total guards against loops that quietly check too little: 3 + 1 + 4 + 4 + 3 + 3 + 1 + 3 +
  // 2 + 3 + 2.
  EXPECT_EQ(keys_checked, 29);  // the keys of entries 2 to 12
  // The password table's key "pass" is its first field, yet the entry says "02".
  EXPECT_EQ(texts(el(13, kIndexKeys)), std::vector<std::string>{"pass"});
  EXPECT_EQ(texts(el(13, kIndexFields)), std::vector<std::string>{"02"});
}

TEST_F(Built, PasswordIndexIsTheValueOfNtxpwAtBuildTime) {
  h.rt->vars.set("NTXPW", "/outro/KOVPW");
  // Still the path from SetUp: the entry holds a copy made when KOV_ATR1 ran, and a later change
  // of NTXPW reaches it only when KOV_ATR1 runs again.
  EXPECT_EQ(index_files(13), std::vector<std::string>{"/dados/senhas/KOVPW"});
  KOV_ATR1();
  EXPECT_EQ(index_files(13), std::vector<std::string>{"/outro/KOVPW"});
}

TEST_F(Built, TypedReadersFollowSistema) {
  EXPECT_EQ(file_name(6), "DIVATI");
  EXPECT_EQ(index_files(6), (std::vector<std::string>{"DIVATI1", "DIVATI2", "DIVATI3"}));
  // An entry without indexes gives an empty list; it is not an error.
  EXPECT_TRUE(index_files(1).empty());
  EXPECT_EQ(short_title(1), cp("Parâmetros do sistema"));
  EXPECT_EQ(long_title(8), "Parcelas dos Lanc. Anteriores");
  EXPECT_EQ(builder_name(12), "A04_ESTR");
  EXPECT_EQ(builder_name(13), "KOV_ESTR");
  // The password entry has a builder name but no layout, so callers of target_layout must expect
  // null for it.
  EXPECT_EQ(target_layout(13), nullptr);
  for (int n = 1; n <= 12; ++n) {
    EXPECT_EQ(builder_name(n), std::string(file_name(n).substr(0, 3)) + "_ESTR");
    ASSERT_NE(target_layout(n), nullptr) << n;
    // Ties two separate descriptions of the same table, the catalogue's field rows and the layout
    // that the builder creates, which have to grow together.
    EXPECT_EQ(target_layout(n)->size(), entry_data(n).fields.size()) << n;
  }
  // The readers read the built catalogue, not the constants.
  (*entry(6).array())[kFileName - 1] = Value("OUTRO");
  EXPECT_EQ(file_name(6), "OUTRO");
  // Entry numbers run from 1 to 13; the numbers just outside are refused with an exception, not
  // with an empty name.
  EXPECT_THROW(file_name(0), std::logic_error);
  EXPECT_THROW(file_name(14), std::logic_error);
}

TEST(Catalogue, ReadersRefuseAnUnbuiltCatalogue) {
  testing_support::HeadlessRuntime h;
  // SISTEMA has not been created in this runtime, and the reader throws instead of returning an
  // empty text.
  EXPECT_THROW(file_name(1), std::logic_error);
  create_sistema();
  EXPECT_THROW(file_name(1), std::logic_error);  // slots hold the shared empty list
  Value s = h.rt->vars.get("SISTEMA");
  // Equal pointers: the first and last slots hold the very same empty list. Writing into one slot
  // in place would show in the other, so filling an entry has to put a new list in its slot.
  EXPECT_EQ(s.at(1).array(), s.at(13).array());
  EXPECT_TRUE(s.at(1).array()->empty());
}

TEST(Catalogue, BuildersCreateSistemaWhenTheRunHasNot) {
  testing_support::HeadlessRuntime h;
  KOV_ATRI();
  EXPECT_EQ(file_name(9), "DADEB");
  // KOV_ATRI alone leaves entry 10 unfilled, and reading it fails just as it does in a catalogue
  // that was never built.
  EXPECT_THROW(file_name(10), std::logic_error);
  KOV_ATR1();
  EXPECT_EQ(file_name(10), "PLANC");
  // KOV_ATR1 must add to the SISTEMA it finds: had it created a new one, entry 9 would be lost.
  EXPECT_EQ(file_name(9), "DADEB");
}
