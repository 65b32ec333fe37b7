/*
 * Walks the operator through filling a changed table field by field, then starts the rebuild and
 * reports how it went. CONVERTE drives it: it opens the tables of the check, compiles the proposed
 * fills, and loops between the field list, the expression editor and the final question until a
 * rebuild succeeds or the operator cancels. The fills live in its local vector, and their texts
 * are mirrored in the setting CPS_ through the slot functions. Type checks depend on the work
 * areas set up by open_for_check; since a rebuild closes them, they are opened again before the
 * list returns after a failure.
 */
#include "driver/converte.h"

#include <algorithm>

#include "catalogue/catalogue.h"
#include "platform/console/keys.h"
#include "platform/expr/expr.h"
#include "platform/files/name_lookup.h"
#include "platform/runtime/file_functions.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/setting_names.h"
#include "platform/runtime/table_services.h"
#include "platform/text/cp437.h"
#include "screen/dialogs.h"
#include "screen/error_box.h"
#include "screen/primitives.h"
#include "screen/progress_row.h"

namespace driver {

namespace setting = platform::setting;

using platform::rt;
using platform::Value;
using platform::dbf::Structure;

namespace {

constexpr int kSlotWidth = 250;

// Gives exactly n bytes: a shorter text gains blanks and a longer one is cut, which is how the
// list columns keep their width. In CP437 a byte is one screen column.
std::string padded(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}

std::string in_quotes(const std::string& s) { return "\"" + s + "\""; }

// The type, width and decimals of a field, as the old-layout list shows them.
std::string type_and_size(const platform::dbf::FieldDef& f) {
  // A numeric field of width 8 with 2 decimals gives "N   8  2": the letter, the width in 4
  // columns, the decimals in 3. The titles of the lists count on these columns.
  return std::string(1, f.type) + screen::LPAD(Value(std::to_string(f.width)), Value(4)) +
         screen::LPAD(Value(std::to_string(f.decimals)), Value(3));
}

// The old field of a target field's name (case and outer blanks aside), or none.
const platform::dbf::FieldDef* old_namesake(const platform::dbf::FieldDef& field, const Structure& stored) {
  // The type is not compared here, unlike in propose_fills, so a field that changed its type still
  // finds its old self. The pointer returned points into `stored` and is good only as long as that
  // structure lives unchanged.
  auto old = std::find_if(stored.begin(), stored.end(), [&](const platform::dbf::FieldDef& f) {
    return platform::equal_ignoring_case(platform::trim_blanks(f.name), platform::trim_blanks(field.name));
  });
  return old == stored.end() ? nullptr : &*old;
}

void restore_title_screen(const std::string& image) {
  if (!image.empty()) rt().screen.restore(image);
}

// The codes set in this conversion are 1 for the field list, 2 for the expression input and 3 for
// the question whether to go on. Each is set just before its dialog, because the previous dialog
// left its own.
void set_help_code(int code) { rt().vars.set(setting::COD_SOS, Value(code)); }

// The old file is opened twice, as VELHO and under its own name, so both opens are shared and
// read-only. The own area is selected last: it must stay the current one, since a fill names old
// fields without an alias.
void open_for_check(const std::string& data_dir, const std::string& name) {
  auto& areas = rt().areas;
  areas.close_all();
  std::string old_path = data_dir + name;
  std::string scratch = data_dir + "temp9";
  // Without a scratch table the area ATUAL simply stays closed; the old table is opened all the
  // same.
  if (platform::file_exists(scratch + ".dbf")) {
    areas.select(kScratchArea);
    platform::DBUSEAREA(false, {}, scratch, "ATUAL", true, true);
  }
  areas.select(kVelhoArea);
  platform::DBUSEAREA(false, {}, old_path, "VELHO", true, true);
  areas.select(kOwnArea);
  platform::DBUSEAREA(false, {}, old_path, name, true, true);
  platform::DBGOTOP();
}

// The operator edits the fill expression of target field c until its type fits the field or
// the expression is empty; false when the operator left with Esc. The bottom row tells what
// the field is and was.
void edit_slot(int c, const platform::dbf::FieldDef& field, const Structure& stored, Fill& fill) {
  auto& kb = rt().keyboard;
  // The text is kept apart from the fill across the passes, so after a refusal the operator goes
  // on from what was typed, while the fill still holds its last accepted form.
  std::string text = fill.text;
  for (;;) {
    screen::draw_bottom_row(field_change_line(field, stored));
    // F10 opens the old layout only while this input reads. The handler that was there before is
    // put back right after, ahead of the Esc test, so that no way out leaves VE_CAMPOS on the key.
    platform::KeyHandler saved = kb.setkey(platform::key::kF10, VE_CAMPOS);
    set_help_code(2);
    std::string title = "CONTEUDO DO CAMPO " + in_quotes(field.name) + "|(F10=ESTRUTURA ANTERIOR)";
    Value edited = screen::ask(cp437<"Entre com a expressäo para preencher o campo">, Value(padded(text, kSlotWidth)),
                               screen::Input().titled(title).picture("@S50").stays());
    kb.setkey(platform::key::kF10, saved);
    // Esc drops the edited text; neither the fill nor its slot has been touched.
    if (kb.lastkey() == platform::key::kEsc) return;
    // The padding of the input goes away here. An input left all blank becomes the empty text,
    // which is accepted and leaves the field without a fill.
    text = std::string(platform::trim_blanks(edited.text_or()));
    Fill checked;
    std::string why = fill_refusal(text, field.type, &checked);
    if (why.empty()) {
      // Text and compiled form are replaced together, so the rebuild runs the very expression that
      // was checked; the slot then follows with the same text.
      fill = std::move(checked);
      set_fill_slot(c, fill.text);
      return;
    }
    screen::ALERTA(Value(3));
    std::string message = cp437<"EXPRESSÄO ILEGAL">;
    for (const std::string& l : screen::wrapped(why)) message += "|" + l;
    screen::tell(message, screen::Message().at_top(15));
  }
}


// The rebuild with the accepted fills; true when the new table is in place.
bool rebuild(const std::string& name, const std::vector<Fill>& fills, const std::filesystem::path& backup, RebuildOutcome& o) {
  auto& s = rt().screen;
  screen::notice("Atualizando o arquivo " + in_quotes(name), "AGUARDE!");
  // The check holds the old file open in two areas and the scratch table in a third; they are let
  // go before the rebuild works on these files.
  rt().areas.close_all();
  std::string bottom = s.save(s.maxrow(), 0, s.maxrow(), s.maxcol());
  {
    screen::ProgressRow row(name);
    // The builder is chosen by the setting OP_SIS, not by an argument, so OP_SIS must stand for
    // the same entry that CONVERTE was called with.
    o = rebuild_data_table(rt().vars.text(setting::DRVDBF), name,
                           catalogue::builder_name(static_cast<int>(rt().vars.number(setting::OP_SIS))), fills, &row, -1, backup);
  }
  s.restore(s.maxrow(), 0, s.maxrow(), s.maxcol(), bottom);
  if (!o.done) {
    tell("O arquivo " + in_quotes(name) + cp437<" näo foi convertido e ficou como estava:|"> + o.reason);
    return false;
  }
  // A reason together with `done` is a warning: the new table is in place, and the function still
  // returns true.
  if (!o.reason.empty()) tell("Arquivo " + in_quotes(name) + " convertido, mas:|" + o.reason);
  if (!o.losses.empty()) {
    std::string text = "Arquivo " + in_quotes(name) + cp437<": valores que näo couberam|nos campos novos (registros):">;
    for (const std::string& loss : describe_losses(o.losses))
      for (const std::string& l : screen::wrapped(loss)) text += "|" + l;
    std::string kept = o.backup.empty() ? name + ".bak"
                                        : platform::screen_text_of(platform::DiskName::of(o.backup.filename())).bytes();
    text += cp437<"|Os dados antigos estäo em "> + in_quotes(kept) + ".";
    tell(text);
  }
  return true;
}


// The safety net before a rebuild: fields that will come out blank in every record although
// the old layout has a field of their name (mostly a field that changed its type and got no
// proposal). True to go on with the rebuild; false goes back to the list with *h on the first
// such field.
bool blank_fields_accepted(const Structure& target, const Structure& stored, const std::vector<Fill>& fills, int* h) {
  // The vector of fills may be shorter than the target, so its size bounds the loop and both are
  // indexed with t - 1.
  int qtcps = static_cast<int>(fills.size());
  std::vector<std::string> lines;
  int first = 0, count = 0;
  constexpr int kShown = 10;
  for (int t = 1; t <= qtcps; ++t) {
    if (!platform::trim_blanks(fills[static_cast<std::size_t>(t - 1)].text).empty()) continue;
    const auto& field = target[static_cast<std::size_t>(t - 1)];
    const platform::dbf::FieldDef* old = old_namesake(field, stored);
    // A field without an old namesake is new, and its being blank is no surprise, so it is not
    // listed.
    if (!old) continue;
    if (first == 0) first = t;
    // The count goes on after the tenth line is stored: 13 such fields show 10 lines and "... e
    // mais 3 campos".
    if (++count <= kShown) lines.push_back(padded(field.name, 11) + type_and_size(*old) + "    " + type_and_size(field));
  }
  if (count == 0) return true;
  std::string title = cp437<
      "ATENÇÄO!|Estes campos ficaräo em branco em todos os registros,"
      "|embora a estrutura anterior tenha campos com o mesmo nome:|"
      "|Campo      Anterior    Novo    ">;
  for (const auto& l : lines) title += "|" + l;
  if (count > kShown) title += "|... e mais " + std::to_string(count - kShown) + " campos";
  // The list starts on the second option, going back, so a hasty Enter does not accept the blank
  // fields. Any answer but the first also goes back.
  int choice = screen::choose(cp437<"Prosseguir conversäo|Voltar à lista dos campos">, screen::Choice().titled(title).first(2));
  if (choice == 1) return true;
  *h = first;
  return false;
}

}  // namespace

// A field widened from 8 to 10 reads " VALOR: N  10  2   anterior: N   8  2". The old half is
// found by name alone, so it also shows a change of type.
std::string field_change_line(const platform::dbf::FieldDef& field, const Structure& stored) {
  std::string line = " " + std::string(platform::trim_blanks(field.name)) + ": " + type_and_size(field) + "   ";
  const platform::dbf::FieldDef* old = old_namesake(field, stored);
  return line + (old ? "anterior: " + type_and_size(*old) : "campo novo");
}

// A message of the adaptation. A line too long for the screen (a file with a system's
// reason) goes on below, from its last colon or else from a blank, so the reason at its end
// is seen; a word longer than a line is cut.
void tell(const std::string& lines) {
  constexpr std::size_t kMaxLine = 72;
  std::string text, rest = lines;
  auto put = [&](const std::string& line) { text += (text.empty() ? "" : "|") + line; };
  for (;;) {
    std::size_t bar = rest.find('|');
    std::string line = rest.substr(0, bar);
    while (line.size() > kMaxLine) {
      // After the last colon that fits, where the system's reason begins; else at a blank.
      std::size_t blank = line.rfind(": ", kMaxLine - 1);
      // The search position lets the colon be at index 71 at most; adding 1 moves to the blank
      // after it, so the colon stays at the end of a piece of at most 72 characters. Without a
      // usable colon, a blank at index 72 still serves, as 72 characters come before it.
      blank = blank == std::string::npos || blank == 0 ? line.rfind(' ', kMaxLine) : blank + 1;
      if (blank == std::string::npos || blank == 0) {
        // With no place to break, 69 characters and the three dots make 72, and the rest of this
        // line is dropped; the lines after the next bar still follow.
        line = line.substr(0, kMaxLine - 3) + "...";
        break;
      }
      put(line.substr(0, blank));
      // The blank at the break goes too, so the line gets shorter on each pass and the loop ends.
      line.erase(0, blank + 1);
    }
    put(line);
    if (bar == std::string::npos) break;
    rest.erase(0, bar + 1);
  }
  screen::tell(text, screen::Message().titled(cp437<"ATENÇÄO!">));
}

std::string expression_type(const platform::expr::Compiled& c) {
  std::string t = c.type();
  // "UI" is the answer for an expression whose type cannot be told without running it; the other
  // answers, "U" and "UE" among them, go back as they are.
  if (t != "UI") return t;
  // Evaluating needs the old table current and on its first record. This moves the current area
  // and the record pointer, and the tables of open_for_check must be open.
  rt().areas.select(kOwnArea);
  platform::DBGOTOP();
  Value v = platform::expr::eval(c);
  return std::string(1, v.type_letter());
}

std::string expression_type(const std::string& text) {
  if (platform::trim_blanks(text).empty()) return "U";
  return expression_type(platform::expr::compile(text));
}

namespace {

std::string type_name(char type) {
  switch (type) {
    case 'C': return "C (texto)";
    case 'N': return cp437<"N (número)">;
    case 'D': return "D (data)";
    case 'L': return cp437<"L (lógico)">;
    case 'M': return "M (memo)";
    case 'A': return "A (matriz)";
    case 'B': return "B (bloco de código)";
    default: return std::string(1, type);
  }
}

// The refusal of a fill whose type the check found; c: the fill compiled, for a syntax fault.
std::string fill_refusal_of_type(const std::string& type, char field_type, const platform::expr::Compiled* c) {
  // The whole answer is compared, not its first letter, so a two-letter answer such as "UE" cannot
  // pass as a field type.
  if (type == std::string(1, field_type)) return {};
  // The error position counts from 0 and the operator's from 1: a fault at 4 is reported at
  // position 5.
  if (type == "UE" && c) {
    std::string why = c->error().empty() ? "Erro de sintaxe" : c->error();
    return why + cp437<" na posiçäo "> + std::to_string(c->error_pos() + 1) + cp437<" da expressäo">;
  }
  if (type.empty() || type[0] == 'U')
    return cp437<"a expressäo é indefinida: um nome que näo é campo nem variável, ou valores de tipos que näo se combinam">;
  return cp437<"a expressäo é do tipo "> + type_name(type[0]) + " e o campo, do tipo " + type_name(field_type);
}

}  // namespace

std::string fill_refusal(const std::string& text, char field_type, Fill* checked) {
  // Set before any return, so the caller gets the text even when nothing is compiled. A refused
  // expression is handed over as well; the returned reason, not `checked`, tells whether to keep
  // it.
  if (checked) *checked = Fill{text, {}};
  if (text.empty()) return {};
  // Blanks alone are not the empty fill: they count as an undefined expression and are refused,
  // whereas the empty text was accepted above.
  if (platform::trim_blanks(text).empty()) return fill_refusal_of_type("U", field_type, nullptr);
  const platform::expr::Compiled c = platform::expr::compile(text);
  if (checked) checked->compiled = c;
  return fill_refusal_of_type(expression_type(c), field_type, &c);
}

bool fill_accepted(const std::string& text, char field_type) { return fill_refusal(text, field_type).empty(); }

void make_scratch_table(int entry) {
  // The builder's create replaces a scratch table left there whole.
  std::string scratch = rt().vars.text(setting::DRVDBF) + "temp9";
  // The builder gets no path as an argument; the setting DBF names the table it makes, and it
  // still names temp9 after the call.
  rt().vars.set(setting::DBF, Value(scratch));
  rt().routines.call(catalogue::builder_name(entry));
}

void create_fill_slots() { rt().vars.set(setting::CPS_, Value::make_array(platform::Array(kFillSlots, Value("")))); }

std::string fill_slot(int i) {
  Value cps = rt().vars.get(setting::CPS_);
  return cps.at(static_cast<std::size_t>(i)).text_or();
}

void set_fill_slot(int i, const std::string& text) {
  Value& cps = rt().vars.ref(setting::CPS_);
  // A setting that holds no array yet is given one first. The reference is then fetched anew,
  // because create_fill_slots has put another value in the setting.
  if (!cps.is_array()) create_fill_slots();
  auto& a = *rt().vars.ref(setting::CPS_).array();
  // Slots count from 1 and the array from 0; an index outside 1 to its size is ignored.
  if (i >= 1 && i <= static_cast<int>(a.size())) a[static_cast<std::size_t>(i - 1)] = Value(text);
}

// Name and type must match exactly, but width and decimals need not: a C field of 20 grown to 30
// is proposed its old self. VALOR stored as C and wanted as N gets an empty text, which
// blank_fields_accepted brings up later if the operator leaves it so.
std::vector<std::string> propose_fills(const Structure& target, const Structure& stored) {
  std::vector<std::string> slots;
  for (const auto& t : target) {
    auto it = std::find_if(stored.begin(), stored.end(),
                           [&](const platform::dbf::FieldDef& s) { return s.name == t.name && s.type == t.type; });
    slots.push_back(it == stored.end() ? std::string() : it->name);
  }
  return slots;
}

// The name and the bar with its blank take 13 columns, which puts the expression under "PREENCHER
// COM:" in the list's title. Only the shown text is cut; the fill itself keeps its full length.
std::string field_option(const std::string& name, const std::string& slot) {
  return padded(name, 11) + cp437<"│ "> + padded(slot, 30);
}

std::string old_field_line(const platform::dbf::FieldDef& f) {
  // A bar in a damaged name would split the list and shift every later line against its field.
  std::string name = f.name;
  std::replace(name.begin(), name.end(), '|', cp437_char(U'│'));
  return padded(name, 12) + " " + type_and_size(f);
}

std::string typed_name(std::string_view name) {
  // Only what the input takes as typed characters: a control byte would act as a key
  // (Esc, Enter) and leave the input.
  std::string out;
  // The bytes are read as unsigned because accented CP437 letters lie from 0x80 up: as signed
  // values they would be negative, fall below 0x20 and be lost.
  for (unsigned char c : name)
    if (c >= 0x20 && c != 0x7F && c != 0xFF) out += static_cast<char>(c);
  return std::string(platform::trim_blanks(out));
}

namespace {

RebuildOutcome rebuild_with(const std::string& data_dir, const std::string& file_name, const std::string& builder,
                            std::vector<Fill> fills, screen::ProgressRow* progress, int workers,
                            const std::filesystem::path& backup) {
  RebuildRequest r;
  r.table = platform::find_file(data_dir + file_name + ".dbf").path;
  r.old_copy = platform::find_file(data_dir + "temp9.dbf").path;
  // A name taken beforehand is used as given and flagged as chosen; otherwise the table's ".bak"
  // is the name to start from.
  r.backup = backup.empty() ? platform::find_file(data_dir + file_name + ".bak").path : backup;
  r.backup_chosen = !backup.empty();
  r.builder = builder;
  r.fills = std::move(fills);
  r.progress = progress;
  r.prefill_workers = workers;
  return rebuild_table(r);
}

}  // namespace

RebuildOutcome rebuild_data_table(const std::string& data_dir, const std::string& file_name, const std::string& builder,
                                  const std::vector<std::string>& slots, screen::ProgressRow* progress, int workers,
                                  const std::filesystem::path& backup) {
  return rebuild_with(data_dir, file_name, builder, fills_of_texts(slots), progress, workers, backup);
}

RebuildOutcome rebuild_data_table(const std::string& data_dir, const std::string& file_name, const std::string& builder,
                                  const std::vector<Fill>& fills, screen::ProgressRow* progress, int workers,
                                  const std::filesystem::path& backup) {
  return rebuild_with(data_dir, file_name, builder, fills, progress, workers, backup);
}

// The layout comes from the setting ESTRU_VEL, as a key handler cannot be passed the structure
// CONVERTE holds; the setting must be filled before F10 is pressed. The chosen name goes into the
// keyboard buffer, so the waiting input takes it at the cursor like typed text.
void VE_CAMPOS(const std::string&, int, const std::string&) {
  Structure stored = platform::dbf::structure_from_value(rt().vars.get(setting::ESTRU_VEL));
  std::string lines;
  for (std::size_t i = 0; i < stored.size(); ++i) lines += (i ? "|" : "") + old_field_line(stored[i]);
  int op = screen::choose(lines, screen::Choice().titled("CAMPOS DA ESTRUTURA|ANTERIOR|Nome         T Tam CD").at_left(50));
  rt().vars.set(setting::OP_CAMPO, Value(op));
  // Leaving the list without a choice gives 0, and then nothing is typed.
  if (op > 0 && op <= static_cast<int>(stored.size()))
    rt().keyboard.stuff(typed_name(stored[static_cast<std::size_t>(op - 1)].name));
}

// Texts are compared as they stand, and a missing proposal counts as empty. With "NOME" proposed
// and "UPPER(NOME)" used, the entry holds the field, "NOME" and "UPPER(NOME)"; a proposal the
// operator emptied is a change too.
std::vector<FillChange> changed_fills(const Structure& target, const std::vector<std::string>& proposals,
                                      const std::vector<std::string>& slots) {
  std::vector<FillChange> changes;
  for (std::size_t t = 0; t < target.size() && t < slots.size(); ++t) {
    std::string proposed = t < proposals.size() ? proposals[t] : std::string();
    if (slots[t] != proposed) changes.push_back({target[t].name, proposed, slots[t]});
  }
  return changes;
}

bool CONVERTE(int entry, const Structure& target, const Structure& stored, const std::string& title_screen,
              ConversionEvents* events) {
  platform::TraceScope trace("CONVERTE");
  auto& vars = rt().vars;
  std::string name = catalogue::file_name(entry);
  std::string data_dir = vars.text(setting::DRVDBF);
  // This comes before the proposals are compiled, because their field names are looked up in the
  // open tables.
  open_for_check(data_dir, name);
  create_fill_slots();
  // The list, the fills and the mirrored slots all share this count, so an option number t stands
  // for element t - 1 in each of them.
  int qtcps = static_cast<int>(std::min<std::size_t>(target.size(), kFillSlots));
  vars.set(setting::QTCPS, Value(qtcps));
  std::vector<std::string> proposals = propose_fills(target, stored);
  // The fills as the conversion keeps them, each compiled once with the tables of the check.
  std::vector<Fill> fills;
  for (int t = 1; t <= qtcps; ++t) {
    const std::string& p = proposals[static_cast<std::size_t>(t - 1)];
    // An empty proposal gets an empty compiled form, as there is no expression to compile.
    fills.push_back(Fill{p, p.empty() ? platform::expr::Compiled() : platform::expr::compile(p)});
    set_fill_slot(t, p);
  }
  auto texts = [&] {
    std::vector<std::string> slots;
    for (const Fill& f : fills) slots.push_back(f.text);
    return slots;
  };

  const std::string title = "ARQUIVO " + in_quotes(name) + "|*|ESTRUTURA    PREENCHER COM:" + std::string(17, ' ');
  // h is the option the list opens on, and 0 ends the loop once the table is rebuilt.
  int h = 1;
  while (h != 0) {
    restore_title_screen(title_screen);
    std::string options;
    for (int t = 1; t <= qtcps; ++t)
      options += (t > 1 ? "|" : "") +
                 field_option(target[static_cast<std::size_t>(t - 1)].name, fills[static_cast<std::size_t>(t - 1)].text);
    set_help_code(1);
    auto& s = rt().screen;
    // The row is saved before the list, since the watcher overwrites it with the field's change
    // each time the highlight moves.
    const std::string bottom = s.save(s.maxrow(), 0, s.maxrow(), s.maxcol());
    int c = screen::choose(options, screen::Choice().titled(title).first(h).stays().watching([&](int option) {
      if (option >= 1 && option <= qtcps)
        screen::draw_bottom_row(field_change_line(target[static_cast<std::size_t>(option - 1)], stored));
    }));
    s.restore(s.maxrow(), 0, s.maxrow(), s.maxcol(), bottom);
    // A chosen option opens its fill for editing, and the list then returns to the same field.
    // Leaving the list without a choice leads on to the question below.
    if (c > 0) {
      edit_slot(c, target[static_cast<std::size_t>(c - 1)], stored, fills[static_cast<std::size_t>(c - 1)]);
      h = c;
      continue;
    }
    set_help_code(3);
    int choice = screen::choose(cp437<"Prosseguir conversäo|Refazer conteúdo dos campos|Cancelar a operaçäo">,
                                screen::Choice().titled("ARQUIVO " + name).at(12, 45));
    if (choice == 3) return false;
    // Refilling, or leaving the question without an answer, goes back to the first field with the
    // edited fills kept.
    if (choice != 1) {
      h = 1;
      continue;
    }
    // On a refusal h already points to the first field that would come out blank, so the list
    // opens there.
    if (!blank_fields_accepted(target, stored, fills, &h)) continue;
    std::vector<std::string> slots = texts();
    // Called after both confirmations and before any file is touched, once for each attempt.
    if (events && events->starting) events->starting();
    RebuildOutcome outcome;
    if (rebuild(name, fills, events ? events->backup : std::filesystem::path(), outcome)) {
      // The outcome, changes and slots are stored for the rebuild that succeeded; a failed attempt
      // passes the same three to `failed` instead.
      if (events) {
        events->outcome = outcome;
        events->fills = changed_fills(target, proposals, slots);
        events->slots = slots;
      }
      h = 0;
    } else {
      if (events && events->failed) events->failed(outcome, changed_fills(target, proposals, slots), slots);
      // The table is as it was; the scratch table may have become a name of it meanwhile.
      make_scratch_table(entry);
      // The rebuild closed the areas that the type check needs. They are opened after the scratch
      // table is made, so that ATUAL is the new one; the fills are kept, and the operator can
      // correct one and try again.
      open_for_check(data_dir, name);
      h = 1;
    }
  }
  restore_title_screen(title_screen);
  screen::notice(vars.text(setting::MSG_VERI), "AGUARDE!");
  rt().areas.close_all();
  return true;
}

}  // namespace driver
