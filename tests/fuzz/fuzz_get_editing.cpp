// Arbitrary pictures and key sequences on an input field: the picture parser, the edit mask,
// every editing operation and the conversions between buffer and value. The buffer keeps its
// width, the cursor stays inside it, and the value written back shows again under the picture.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "forms/get.h"
#include "forms/picture.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/set_switches.h"

namespace {

platform::Value start_value(std::uint8_t kind, std::uint8_t width) {
  int w = 1 + width % 30;
  switch (kind % 4) {
    case 0: return platform::Value(std::string(static_cast<std::size_t>(w), 'a'));
    case 1: return platform::Value::number(platform::Decimal::of(false, 125, -1), w, w > 3 ? 2 : 0);
    case 2: return platform::Value(platform::Date{2460000});
    default: return platform::Value(true);
  }
}

void apply(forms::Get& g, std::uint8_t k) {
  switch (k % 24) {
    case 0: g.Home(); break;
    case 1: g.End(); break;
    case 2: g.Left(); break;
    case 3: g.Right(); break;
    case 4: g.WordLeft(); break;
    case 5: g.WordRight(); break;
    case 6: g.BackSpace(); break;
    case 7: g.Delete(); break;
    case 8: g.DelWordRight(); break;
    case 9: g.DelWordLeft(); break;
    case 10: g.DelEnd(); break;
    case 11: g.ToDecPos(); break;
    case 12: g.Undo(); break;
    case 13:
      g.Assign();
      g.UpdateBuffer();
      break;
    case 14: g.Clear = true; break;
    case 15: g.Reset(); break;
    default: {
      char c = static_cast<char>(k);
      if (k & 1) g.Insert(c);
      else g.Overstrike(c);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  platform::Runtime rt(std::make_unique<platform::HeadlessTerminal>());
  rt.switches.set(platform::kSetDateFormat, std::string("dd/mm/yyyy"));
  std::size_t i = 2;
  std::string picture;
  while (i < size && data[i] != 0 && picture.size() < 40) picture += static_cast<char>(data[i++]);
  ++i;
  rt.vars.set("V", start_value(data[0], data[1]));
  forms::Get g(3, 70, "V", picture);  // near the right edge: drawing is clipped there
  g.SetFocus();
  const std::size_t width = g.Buffer().size();
  for (; i < size; ++i) {
    apply(g, data[i]);
    if (g.Buffer().size() != width) std::abort();
    if (g.Pos() < 1 || static_cast<std::size_t>(g.Pos()) > width + 1) std::abort();
  }
  g.Assign();
  (void)forms::TRANSFORM(g.VarGet(), picture);
  g.KillFocus();
  return 0;
}
