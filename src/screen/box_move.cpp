/*
 * Slides a box that is already on the screen, one key at a time, and reads the pointer through
 * interrupt 33. MUDA_PJ takes an image of the box, then for each key puts the background back,
 * shifts the rectangle and lays the image down again through MON_JAN_MO. The box must therefore be
 * drawn before the call, and colour and help code are put back at the end.
 */
#include "screen/box_move.h"

#include "platform/console/keys.h"
#include "platform/dos/dos_services.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/setting_names.h"
#include "platform/text/cp437.h"
#include "screen/key_queue.h"
#include "screen/look.h"
#include "screen/primitives.h"

namespace screen {

namespace setting = platform::setting;

namespace {

namespace key = platform::key;

// Draws the hint line on the last row, over whatever is there (the box included).
void show_hint() {
  auto& s = platform::rt().screen;
  std::string gcr = look_text(setting::GCR);
  std::string hint = "Utilize as setas para posicionar a janela. (" + gcr + cp437<" aceita posiçäo)">;
  s.put(s.maxrow(), 0, centred(hint, platform::TextScreen::kCols), s.standard());
}

// The place after one key; false when the key does not move the box.
bool step(int k, int& top, int& left, int& bottom, int& right) {
  int maxrow = platform::rt().screen.maxrow();
  int dr = 0, dc = 0;
  // Both edges of an axis shift together, so the box keeps its size; at the screen's edge the key
  // is refused and nothing changes.
  if (k == key::kLeft && left > 0) dc = -1;
  else if (k == key::kRight && right < platform::TextScreen::kCols - 1) dc = 1;
  else if (k == key::kUp && top > 0) dr = -1;
  else if (k == key::kDown && bottom < maxrow) dr = 1;
  else return false;
  top += dr;
  bottom += dr;
  left += dc;
  right += dc;
  return true;
}

void run_help() {
  auto& routines = platform::rt().routines;
  if (routines.has("HELP")) routines.call("HELP");
}

}  // namespace

void MON_JAN_MO(int top, int, int left, int bottom, int right, std::string_view image) {
  platform::rt().screen.restore(top, left, bottom, right, image);
  cast_shadow(top, left, bottom, right);
}

void MUDA_PJ(int& top, int& left, int bottom, int right, const std::string& background, bool) {
  auto& rt = platform::rt();
  auto& s = rt.screen;
  std::string colour = s.set_colour(look_text(setting::DRVCORENF));
  platform::Value help_code = rt.vars.get(setting::COD_SOS);
  rt.vars.set(setting::COD_SOS, 1);
  // Taken before the hint is drawn, so a box that covers the last row does not carry the hint
  // along.
  const std::string image = s.save(top, left, bottom, right);
  s.begin();
  show_hint();
  s.end();
  for (;;) {
    int k = Q_TEC(0);
    if (k == key::kF1) {
      // The help saves and restores the screen it covers: the box and the hint come back.
      run_help();
      continue;
    }
    bool accepted = k == key::kEnter || k == key::kEsc;
    s.begin();
    // The whole background wipes the old box, its shadow and the hint together. On Enter or Esc
    // the box is still laid down again, but without the hint.
    s.restore(background);
    if (!accepted) step(k, top, left, bottom, right);
    MON_JAN_MO(top, 0, left, bottom, right, image);
    if (!accepted) show_hint();
    s.end();
    if (accepted) break;
  }
  int row = 0, col = 0;
  // Waits until no pointer button is held before handing control back.
  while (MOUSEGET(row, col) != 0) {
  }
  s.set_colour(colour);
  rt.vars.set(setting::COD_SOS, help_code);
}

int MOUSEGET(int& row, int& col) {
  using platform::Value;
  // These registers are put back after the interrupt, so the caller finds them as they were.
  Value ds = platform::VAL_DS(), es = platform::VAL_ES(), si = platform::VAL_SI(), di = platform::VAL_DI();
  platform::VAL_BX(Value(0));
  platform::VAL_AX(Value("0003"));
  platform::CALLINT(Value("33"));
  // The pointer driver counts 8 units per text cell.
  row = static_cast<int>(platform::VAL_DX().whole_or(0)) / 8;
  // The division drops the rest: 639 gives column 79.
  col = static_cast<int>(platform::VAL_CX().whole_or(0)) / 8;
  platform::VAL_DS(ds);
  platform::VAL_ES(es);
  platform::VAL_SI(si);
  platform::VAL_DI(di);
  return static_cast<int>(platform::VAL_BX().whole_or(0));
}

}  // namespace screen
