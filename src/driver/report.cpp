/*
 * Turns a finished RunReport into either readable Portuguese text or a JSON document, without
 * changing the report. Both renderers walk the tables in their stored order and choose which
 * details to show by the outcome: an absent table gets only its headline, and record counts, fills
 * and losses appear just for converted or failed ones. Wording is put together in CP437 and turned
 * into UTF-8 on the way out, whole lines at a time in the text and value by value in the JSON.
 * Both end up with the same totals sentence, so its figures agree.
 */
#include "driver/report.h"

#include <nlohmann/json.hpp>

#include "platform/cp437.h"

namespace driver {

namespace {

std::string utf8(const std::string& cp437) { return platform::cp437_to_utf8(cp437); }

// The separator goes in only once something has been gathered, so {"A", "B"} with ", " gives "A,
// B" and an empty list gives an empty string.
std::string join(const std::vector<std::string>& parts, const char* sep) {
  std::string s;
  for (const std::string& p : parts) s += (s.empty() ? "" : sep) + p;
  return s;
}

// Wraps the one loss in a list to reuse the loss message's wording; front() relies on
// describe_losses giving a line for it.
std::string loss_text(const LossLine& l) { return describe_losses({l}).front(); }

// Unlike outcome_word, the key is the same in a check: "convertida" then means would be converted,
// and a reader of the JSON has to look at "verificacao" to tell.
const char* outcome_key(TableOutcome o) {
  switch (o) {
    case TableOutcome::Absent: return "ausente";
    case TableOutcome::Equal: return "igual";
    case TableOutcome::Converted: return "convertida";
    case TableOutcome::LeftAlone: return "deixada";
    case TableOutcome::Failed: return "falhou";
  }
  return "";
}

}  // namespace

// Zero decimals are left out, so a numeric field of width 10 with 2 decimals gives "N 10,2" and
// with none "N 10".
std::string field_shape(const platform::dbf::FieldDef& f) {
  std::string s = std::string(1, f.type) + " " + std::to_string(f.width);
  if (f.decimals != 0) s += "," + std::to_string(f.decimals);
  return s;
}

// The result is CP437, so callers must convert it before output; \xA0 is the accented a of that
// code page.
std::string outcome_word(TableOutcome o, bool check) {
  switch (o) {
    case TableOutcome::Absent: return "ausente";
    case TableOutcome::Equal: return "igual";
    case TableOutcome::Converted: return check ? "seria convertida" : "convertida";
    case TableOutcome::LeftAlone: return check ? "ficaria como est\xA0" : "deixada como estava";
    case TableOutcome::Failed: return check ? "falharia" : "falhou";
  }
  return "";
}

std::string totals_line(const RunReport& r) {
  // One slot per TableOutcome, indexed by its numeric value, Absent 0 to Failed 4. Adding or
  // reordering outcomes means changing this size and the fixed indexes below.
  int count[5] = {};
  // The file total starts with the files that belong to no table: 1 of those and two tables with 2
  // indexes each make 5.
  std::size_t indexes = r.other_files_gone.size();
  for (const TableReport& t : r.tables) {
    ++count[static_cast<int>(t.outcome)];
    indexes += t.indexes_gone.size();
  }
  // Only exactly 1 takes the singular, so zero reads as plural: "0 iguais".
  auto part = [](int n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); };
  std::string s = "Totais: " + part(count[1], "igual", "iguais") + ", " +
                  part(count[2], r.check ? "seria convertida" : "convertida",
                       r.check ? "seriam convertidas" : "convertidas") +
                  ", " +
                  part(count[3], r.check ? "ficaria como est\xA0" : "deixada como estava",
                       r.check ? "ficariam como est\x84o" : "deixadas como estavam") +
                  ", " + part(count[4], r.check ? "falharia" : "falhou", r.check ? "falhariam" : "falharam") + ", " +
                  part(count[0], "ausente", "ausentes") + "; " +
                  part(static_cast<int>(indexes), r.check ? "arquivo seria apagado" : "arquivo apagado",
                       r.check ? "arquivos seriam apagados" : "arquivos apagados");
  return s;
}

std::string render_text(const RunReport& r) {
  std::string out;
  // The single place where text lines are converted, so what is passed in must still be CP437;
  // converting earlier would garble accents.
  auto line = [&](const std::string& cp437) { out += utf8(cp437) + "\n"; };
  line(r.check ? "=== kov_adap: verifica\x87\x84o (nada foi gravado) ===" : "=== kov_adap: adapta\x87\x84o ===");
  // The literal is split because a hex escape takes in all hex digits that follow: unsplit, the c
  // of "cio" would be read as part of \xA1.
  line("In\xA1" "cio: " + r.started);
  if (!r.ended.empty()) line("Fim: " + r.ended);
  line("Dados: " + r.data_dir);
  line("Indices: " + r.index_dir);
  line("Apoio: " + r.support_dir);
  line("Senha: " + r.password_dir);
  const char* would = r.check ? " seriam apagados: " : " apagados: ";
  for (const TableReport& t : r.tables) {
    std::string head = t.table + ": " + outcome_word(t.outcome, r.check);
    if (!t.reason.empty()) head += " (" + t.reason + ")";
    line(head);
    // Skips the notes and index lines as well, not just the record details.
    if (t.outcome == TableOutcome::Absent) continue;
    if (t.guarded) line("  forma protegida do cabe\x87" "alho: " + std::string(r.check ? "seria aberta" : "aberta"));
    if (t.outcome == TableOutcome::Converted || t.outcome == TableOutcome::Failed) {
      // The deleted records are part of the first number, not in addition to it.
      line("  registros: " + std::to_string(t.records) + " (" + std::to_string(t.deleted) + " apagados) -> " +
           std::to_string(t.new_records));
      for (const std::string& c : t.layout_changes) line("  leiaute: " + c);
      for (const BlankField& b : t.blank_fields)
        line("  em branco: " + b.new_field.name + " (" + field_shape(b.old_field) + " -> " + field_shape(b.new_field) +
             ")");
      for (const FillChange& f : t.fills) line("  express\x84o: " + f.field + " = " + f.expression);
      for (const LossLine& l : t.losses) line("  valores: " + loss_text(l));
      if (!t.backup.empty()) line("  c\xA2pia dos dados antigos: " + t.backup);
    }
    if (!t.indexes_gone.empty()) line(std::string("  \xA1ndices") + would + join(t.indexes_gone, ", "));
    for (const std::string& k : t.indexes_kept) line("  \xA1ndice que fica: " + k);
    for (const std::string& n : t.notes) line("  " + n);
  }
  if (!r.other_files_gone.empty())
    line(std::string("Outros arquivos que") + (r.check ? " seriam apagados: " : " foram apagados: ") +
         join(r.other_files_gone, ", "));
  line(totals_line(r));
  return out;
}

std::string render_json(const RunReport& r) {
  using nlohmann::json;
  // The type is made a one-character string because the JSON library would store a bare char as a
  // number.
  auto shape = [](const platform::dbf::FieldDef& f) {
    return json{{"nome", utf8(f.name)}, {"tipo", std::string(1, f.type)}, {"tamanho", f.width}, {"decimais", f.decimals}};
  };
  auto texts = [](const std::vector<std::string>& v) {
    // Made an array explicitly so that an empty list comes out as [] and not null.
    json a = json::array();
    for (const std::string& s : v) a.push_back(utf8(s));
    return a;
  };
  json tables = json::array();
  for (const TableReport& t : r.tables) {
    json j{{"tabela", utf8(t.table)},
           {"arquivo", utf8(t.file)},
           {"resultado", outcome_key(t.outcome)},
           {"descricao", utf8(outcome_word(t.outcome, r.check))}};
    if (!t.reason.empty()) j["motivo"] = utf8(t.reason);
    if (t.outcome != TableOutcome::Absent) {
      j["forma_protegida"] = t.guarded;
      j["indices_apagados"] = texts(t.indexes_gone);
      j["indices_que_ficam"] = texts(t.indexes_kept);
      j["notas"] = texts(t.notes);
    }
    if (t.outcome == TableOutcome::Converted || t.outcome == TableOutcome::Failed) {
      j["registros"] = t.records;
      j["registros_apagados"] = t.deleted;
      j["registros_novos"] = t.new_records;
      j["diferencas_de_leiaute"] = texts(t.layout_changes);
      json blank = json::array();
      for (const BlankField& b : t.blank_fields) blank.push_back({{"antigo", shape(b.old_field)}, {"novo", shape(b.new_field)}});
      j["campos_em_branco"] = blank;
      json fills = json::array();
      for (const FillChange& f : t.fills) fills.push_back({{"campo", utf8(f.field)}, {"expressao", utf8(f.expression)}});
      j["expressoes"] = fills;
      json losses = json::array();
      for (const LossLine& l : t.losses)
        losses.push_back({{"campo", utf8(l.field)},
                          {"cortados", l.loss.cut},
                          {"grandes_demais", l.loss.overflow},
                          {"ilegiveis", l.loss.unreadable},
                          {"erros_na_expressao", l.defaulted}});
      j["valores_perdidos"] = losses;
      if (!t.backup.empty()) j["copia"] = utf8(t.backup);
    }
    tables.push_back(std::move(j));
  }
  json doc{{"verificacao", r.check},
           {"inicio", r.started},
           {"diretorios",
            {{"dados", utf8(r.data_dir)},
             {"indices", utf8(r.index_dir)},
             {"apoio", utf8(r.support_dir)},
             {"senha", utf8(r.password_dir)}}},
           {"tabelas", std::move(tables)},
           {"outros_arquivos_apagados", texts(r.other_files_gone)},
           {"totais", utf8(totals_line(r))}};
  if (!r.ended.empty()) doc["fim"] = r.ended;
  return doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace driver
