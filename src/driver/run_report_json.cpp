// The report of a run or a check as one JSON document, for scripts that look at many
// registers: the same facts as the text block, texts in UTF-8.
#include <nlohmann/json.hpp>

#include "driver/run_report.h"
#include "platform/text/cp437.h"

namespace driver {

namespace {

std::string utf8(const std::string& cp437) { return platform::cp437_to_utf8(cp437); }

const char* status_key(TableStatus s) {
  switch (s) {
    case TableStatus::Missing: return "nao_existe";
    case TableStatus::Equal: return "igual";
    case TableStatus::Converting: return "conversao_iniciada";
    case TableStatus::Converted: return "convertido";
    case TableStatus::Cancelled: return "cancelado";
    case TableStatus::LeftAlone: return "deixado";
    case TableStatus::Failed: return "falhou";
  }
  return "";
}

const char* why_key(LeftAloneWhy w) {
  switch (w) {
    case LeftAloneWhy::None: return "";
    case LeftAloneWhy::MemoFields: return "campos_memo";
    case LeftAloneWhy::Damaged: return "danificado";
    case LeftAloneWhy::NoPermission: return "sem_permissao";
    case LeftAloneWhy::Symlink: return "link_simbolico";
    case LeftAloneWhy::CaseTwin: return "dois_nomes";
  }
  return "";
}

nlohmann::json texts(const std::vector<std::string>& v) {
  nlohmann::json a = nlohmann::json::array();
  for (const std::string& s : v) a.push_back(utf8(s));
  return a;
}

}  // namespace

std::string render_json(const RunReport& r) {
  using nlohmann::json;
  json tables = json::array();
  for (const TableReport& t : r.tables) {
    json j{{"tabela", utf8(t.name)}, {"resultado", status_key(t.status)}, {"texto", utf8(status_text(t.status, r.check))}};
    if (t.why != LeftAloneWhy::None) j["porque"] = why_key(t.why);
    if (!t.reason.empty()) j["motivo"] = utf8(t.reason);
    if (t.status != TableStatus::Missing) {
      j["forma_protegida"] = t.guarded;
      j["diferencas_de_leiaute"] = texts(t.layout_changes);
      j["campos_em_branco"] = texts(t.blank_fields);
      json indexes = json::array();
      for (const IndexFileReport& i : t.indexes) {
        json x{{"arquivo", utf8(i.name)}, {"apagado", i.deleted}};
        if (!i.reason.empty()) x["motivo"] = utf8(i.reason);
        indexes.push_back(std::move(x));
      }
      j["indices"] = std::move(indexes);
    }
    if (t.status == TableStatus::Converted || t.status == TableStatus::Failed) {
      j["registros_antigos"] = t.old_records;
      j["registros_novos"] = t.new_records;
      j["registros_apagados"] = t.deleted;
      json fills = json::array();
      for (const FillChange& f : t.fills)
        fills.push_back({{"campo", utf8(f.field)}, {"proposta", utf8(f.proposed)}, {"usada", utf8(f.used)}});
      j["preenchimentos"] = std::move(fills);
      json losses = json::array();
      for (const FieldLossReport& l : t.losses)
        losses.push_back({{"campo", utf8(l.field)},
                          {"cortados", l.cut},
                          {"grandes_demais", l.overflow},
                          {"ilegiveis", l.unreadable},
                          {"erros_na_expressao", l.defaulted},
                          {"textos_lidos_em_parte", l.partial_texts},
                          {"registros_textos_lidos_em_parte", l.partial_records},
                          {"textos_em_branco", l.blank_texts},
                          {"registros_textos_em_branco", l.blank_records}});
      j["valores"] = std::move(losses);
      if (!t.backup.empty()) j["copia_de_seguranca"] = utf8(t.backup);
    }
    tables.push_back(std::move(j));
  }
  json doc{{"verificacao", r.check},
           {"inicio", r.started},
           {"fim", r.ended},
           {"diretorios",
            {{"dados", utf8(r.data_dir)},
             {"indices", utf8(r.index_dir)},
             {"apoio", utf8(r.support_dir)},
             {"senha", utf8(r.password_dir)}}},
           {"tabelas", std::move(tables)},
           {"outros_arquivos_apagados", texts(r.other_files)},
           {"totais", totals_line(r)}};
  return doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace driver
