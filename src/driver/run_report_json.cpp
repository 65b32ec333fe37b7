// The report of a run or a check as one JSON document, for scripts that look at many
// registers: the same facts as the text block, texts in UTF-8.
#include <nlohmann/json.hpp>

#include "driver/run_report.h"
#include "platform/text/cp437.h"

namespace driver {

namespace {

// JSON strings must be UTF-8, while the report keeps its screen texts as CP437 bytes; a CP437
// accented letter written raw would not be valid UTF-8. The overload below does the same for names
// taken from the disk.
std::string utf8(const std::string& cp437) { return platform::OutText::of_screen(cp437).str(); }
std::string utf8(const platform::DiskName& name) { return platform::OutText::of(name).str(); }

// These keys are what scripts compare against, so changing one breaks its readers; the wording for
// people goes separately under "texto". The switch has no default, which lets a compiler warn when
// an enumerator is added without a key; the empty string after it is for a value outside the
// enumeration.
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

// The empty key for None does not reach the document: table_json tests for None first and leaves
// "porque" out.
const char* why_key(LeftAloneWhy w) {
  switch (w) {
    case LeftAloneWhy::None: return "";
    case LeftAloneWhy::MemoFields: return "campos_memo";
    case LeftAloneWhy::Damaged: return "danificado";
    case LeftAloneWhy::OtherFamily: return "outra_familia_dbase";
    case LeftAloneWhy::NoPermission: return "sem_permissao";
    case LeftAloneWhy::Symlink: return "link_simbolico";
    case LeftAloneWhy::HardLinked: return "links_fisicos";
    case LeftAloneWhy::CaseTwin: return "dois_nomes";
  }
  return "";
}

nlohmann::json texts(const std::vector<std::string>& v) {
  // Started as an array because a default-constructed json is null: an empty list has to come out
  // as [] and not as null.
  nlohmann::json a = nlohmann::json::array();
  for (const std::string& s : v) a.push_back(utf8(s));
  return a;
}

nlohmann::json shape_json(const FieldShape& f) {
  // The type is one character and is wrapped in a string, since a bare char would be stored as a
  // number: 'N' would come out as 78. A field of type N, width 8 and 2 decimals gives "tipo" "N",
  // "tamanho" 8, "decimais" 2.
  return {{"tipo", std::string(1, f.type)}, {"tamanho", f.width}, {"decimais", f.decimals}};
}

const char* change_key(LayoutChange::Kind k) {
  switch (k) {
    case LayoutChange::Kind::Added: return "campo_novo";
    case LayoutChange::Kind::Removed: return "campo_removido";
    case LayoutChange::Kind::OtherType: return "outro_tipo";
    case LayoutChange::Kind::OtherSize: return "outro_tamanho";
    case LayoutChange::Kind::OtherOrder: return "outra_ordem";
  }
  return "";
}

nlohmann::json change_json(const LayoutChange& c) {
  nlohmann::json j{{"diferenca", change_key(c.kind)}, {"texto", utf8(change_text(c))}};
  // A changed order concerns the whole list of fields, so this kind carries "campos" and returns
  // before "campo", "antes" and "depois", which describe a single field.
  if (c.kind == LayoutChange::Kind::OtherOrder) {
    j["campos"] = texts(c.order);
    return j;
  }
  j["campo"] = utf8(c.field);
  // A new field has no earlier shape and a removed one has no later shape. Added therefore gives
  // only "depois", Removed only "antes", and a change of type or size gives both.
  if (c.kind != LayoutChange::Kind::Added) j["antes"] = shape_json(c.before);
  if (c.kind != LayoutChange::Kind::Removed) j["depois"] = shape_json(c.after);
  return j;
}

// Where an obstacle is also a reason for leaving a table alone, the spelling matches why_key
// ("dois_nomes", "link_simbolico", "sem_permissao"), though it is written under "obstaculo"
// instead of "porque".
const char* index_obstacle_key(IndexObstacle o) {
  switch (o) {
    case IndexObstacle::None: return "";
    case IndexObstacle::CaseTwin: return "dois_nomes";
    case IndexObstacle::Symlink: return "link_simbolico";
    case IndexObstacle::Directory: return "diretorio";
    case IndexObstacle::NotAFile: return "nao_e_arquivo_comum";
    case IndexObstacle::NoPermission: return "sem_permissao";
    case IndexObstacle::Unreadable: return "ilegivel";
  }
  return "";
}

const char* directory_obstacle_key(DirectoryObstacle o) {
  switch (o) {
    case DirectoryObstacle::None: return "";
    case DirectoryObstacle::CannotEnter: return "nao_pode_ser_aberto";
    case DirectoryObstacle::NotWritable: return "nao_aceita_arquivos_novos";
    case DirectoryObstacle::HeldByAdapter: return "em_uso_por_outro_adaptador";
    case DirectoryObstacle::HeldByProgram: return "em_uso_por_outro_programa";
  }
  return "";
}

// HalfBackup and Backup both lie under the backup's staging name. rebuild_leftovers reports Backup
// when the staging table is gone, meaning the swap happened and the copy is complete but still
// without its lasting name; such a file is renamed, not deleted.
const char* leftover_key(LeftoverReport::Kind k) {
  switch (k) {
    case LeftoverReport::Kind::Staging: return "tabela_nova_incompleta";
    case LeftoverReport::Kind::HalfBackup: return "copia_de_seguranca_incompleta";
    case LeftoverReport::Kind::Backup: return "copia_de_seguranca_sem_nome";
    case LeftoverReport::Kind::Temporary: return "temporario";
    case LeftoverReport::Kind::Scratch: return "tabela_de_trabalho";
    case LeftoverReport::Kind::SecondName: return "segundo_nome_da_tabela";
  }
  return "";
}

const char* end_key(RunEnd e) {
  switch (e) {
    case RunEnd::Running: return "em_andamento";
    case RunEnd::Finished: return "terminada";
    case RunEnd::Cancelled: return "cancelada";
    case RunEnd::Quit: return "interrompida_por_erro";
    case RunEnd::Refused: return "recusada";
  }
  return "";
}

// The check flag only selects the wording of status_text; the keys written depend on the table's
// own data. Path, reason and backup are left out when empty, so a reader must test for their
// presence.
nlohmann::json table_json(const TableReport& t, bool check) {
  using nlohmann::json;
  json j{{"tabela", utf8(t.name)}, {"resultado", status_key(t.status)}, {"texto", utf8(status_text(t.status, check))}};
  if (!t.path.empty()) j["caminho"] = utf8(t.path);
  if (t.why != LeftAloneWhy::None) j["porque"] = why_key(t.why);
  if (!t.reason.empty()) j["motivo"] = utf8(t.reason);
  // A missing table has nothing to compare, so its object ends here, without even the empty lists
  // of differences, blank fields and indexes that other tables carry.
  if (t.status == TableStatus::Missing) return j;
  j["forma_protegida"] = t.guarded;
  json changes = json::array();
  for (const LayoutChange& c : t.layout_changes) changes.push_back(change_json(c));
  j["diferencas_de_leiaute"] = std::move(changes);
  json blanks = json::array();
  for (const BlankField& b : t.blank_fields)
    blanks.push_back({{"campo", utf8(b.field)}, {"antes", shape_json(b.before)}, {"depois", shape_json(b.after)}});
  j["campos_em_branco"] = std::move(blanks);
  json indexes = json::array();
  for (const IndexFileReport& i : t.indexes) {
    json x{{"arquivo", utf8(i.name)}, {"apagado", i.deleted}};
    if (!i.path.empty()) x["caminho"] = utf8(i.path);
    if (i.obstacle != IndexObstacle::None) x["obstaculo"] = index_obstacle_key(i.obstacle);
    if (!i.reason.empty()) x["motivo"] = utf8(i.reason);
    indexes.push_back(std::move(x));
  }
  j["indices"] = std::move(indexes);
  if (!t.backup.empty()) j["copia_de_seguranca"] = utf8(t.backup);
  // Record counts, fills and losses are given only for these two outcomes. For the others the keys
  // are absent rather than zero, so that "no records" is not confused with "not converted".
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
  }
  return j;
}

nlohmann::json totals_json(const RunReport& r) {
  const Totals n = totals_of(r);
  const std::int64_t files = n.files;
  auto at = [&](TableStatus s) { return n.of(s); };
  // Seven statuses go into six counts: with 3 tables Converted and 1 still Converting,
  // "convertidos" is 4, while the tables' own "resultado" shows three "convertido" and one
  // "conversao_iniciada".
  return {{"iguais", at(TableStatus::Equal)},
          {"convertidos", at(TableStatus::Converted) + at(TableStatus::Converting)},
          {"deixados", at(TableStatus::LeftAlone)},
          {"falhas", at(TableStatus::Failed)},
          {"cancelados", at(TableStatus::Cancelled)},
          {"nao_existem", at(TableStatus::Missing)},
          {"arquivos_apagados", files},
          {"texto", totals_line(r)}};
}

}  // namespace

std::string render_json(const RunReport& r) {
  using nlohmann::json;
  json tables = json::array();
  for (const TableReport& t : r.tables) tables.push_back(table_json(t, r.check));
  json dirs = json::array();
  for (const DirectoryReport& d : r.directories) {
    json x{{"papel", d.role}, {"caminho", utf8(d.path)}, {"repetido", d.repeated}};
    if (d.obstacle != DirectoryObstacle::None) x["obstaculo"] = directory_obstacle_key(d.obstacle);
    if (!d.reason.empty()) x["motivo"] = utf8(d.reason);
    dirs.push_back(std::move(x));
  }
  json leftovers = json::array();
  for (const LeftoverReport& l : r.leftovers) {
    json x{{"tipo", leftover_key(l.kind)}, {"arquivo", utf8(l.name)}, {"caminho", utf8(l.path)}};
    if (!l.named.empty()) x["nome_dado"] = utf8(l.named);
    // carry_out sets l.done, so a run writes "feito" even when it is false, with the failure under
    // "motivo". A check leaves the key out.
    if (!r.check) x["feito"] = l.done;
    if (!l.reason.empty()) x["motivo"] = utf8(l.reason);
    leftovers.push_back(std::move(x));
  }
  // The three arrays are moved in and not used afterwards; totals_json reads the report itself,
  // not these arrays. This json type sorts its keys, so "diretorios" is printed before "formato"
  // whatever the order here.
  json doc{{"formato", kReportFormat},
           {"programa", r.program},
           {"usuario", utf8(r.user)},
           {"verificacao", r.check},
           {"inicio", r.started},
           {"fim", r.ended},
           {"diretorios", std::move(dirs)},
           {"sem_tabelas_do_cadastro", r.no_catalogue_table},
           {"restos_de_adaptacao_interrompida", std::move(leftovers)},
           {"tabelas", std::move(tables)},
           {"totais", totals_json(r)}};
  // Exactly one of the two closing keys is present: the exit status for a check, the way the run
  // ended otherwise.
  if (r.check) doc["estado_de_saida"] = r.exit_status;
  else doc["fim_da_adaptacao"] = end_key(r.end);
  return doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

// The document of a check that ended in an error: it shares "formato", "programa", "verificacao"
// and "estado_de_saida" with a full report but has no "tabelas" or "totais", so a script should
// look for "erro" first. The message is not converted here and has to arrive as UTF-8.
std::string render_json_error(const std::string& program, const std::string& message, int exit_status) {
  nlohmann::json doc{{"formato", kReportFormat},
                     {"programa", program},
                     {"verificacao", true},
                     {"erro", message},
                     {"estado_de_saida", exit_status}};
  return doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace driver
