/*
 * Holds four help texts and the window that shows them. F1 reaches the window through the
 * runtime's routine table: register_help adds the routine HELP and binds the key, f1_handler calls
 * the routine by name, and HELP picks the text with help_text from the setting COD_SOS. While the
 * window is up, the handlers of F1 and F10, the screen image and the colour are kept in locals of
 * HELP, and they go back in the reverse of the order they were taken.
 */
#include "driver/help.h"

#include <string>

#include "platform/console/keys.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/setting_names.h"
#include "platform/text/cp437.h"
#include "screen/key_queue.h"
#include "screen/look.h"
#include "screen/primitives.h"

namespace driver {

namespace setting = platform::setting;

namespace {

namespace key = platform::key;

using Text = std::array<std::string_view, 6>;

// The lines are shown exactly as they stand, runs of blanks included.
constexpr Text kHelp[] = {
    {
        "A coluna ESTRUTURA deste menu mostra os campos atuais do",
        "arquivo de  dados que necessitam ser adaptados. Na colu-",
        cp437<"na PREENCHER COM: aparecem as sugestöes para serem colo-">,
        "cadas dentro de cada campo.     Caso queira mudar alguma",
        cp437<"sugestäo  pressione ENTER  sobre o campo  desejado  caso">,
        cp437<"contrario, tecle ESC para prosseguir a operaçäo.        ">,
    },
    {
        cp437<"     Informe um novo conteúdo para colocar no campo,  em">,
        "todos os registros do arquivo.  Pode ser utilizada qual-",
        cp437<"quer expressäo em Xelmoravex, nomes de campos, etc, des-">,
        "de que tenham o mesmo tipo do campo a modificar. A tecla",
        cp437<"F10 pode ser utilizada para capturar conteúdos de campos">,
        "da estrutura anterior deste arquivo DBF.",
    },
    {
        cp437<"     Selecione a opçäo PROSSEGUIR para iniciar o proces-">,
        cp437<"so de conversäo do arquivo  em  destaque no título  dete">,
        cp437<"menu (todos os registros do arquivo seräo atingidos). Se">,
        cp437<"desejar corrigir mais alguma informaçäo, selecione REFA-">,
        cp437<"ZER CONTEUDO ou tecle ESC.   A opçäo CANCELAR A OPERAÇÄO">,
        "serve para retornar ao DOS.",
    },
    {
        cp437<"     Informe os diretórios onde residem os diversos  ar-">,
        cp437<"quivos (DBF, NTX e senhas) da aplicaçäo que irá sofrer a">,
        cp437<"adaptaçäo.    Os nomes dos diretórios informados deveräo">,
        cp437<"terminar com o caracter '\\'.   Informados os diretórios,">,
        cp437<"selecione a opçäo 'Prosseguir` para  este programa  ini-">,
        cp437<"ciar as adaptaçöes necessárias.">,
    },
};

constexpr Text kNoHelp = {"", "", "", "", "", ""};

// The F1 handler calls the routine by its name, as every screen's key table has it.
void f1_handler(const std::string&, int, const std::string&) { platform::rt().routines.call("HELP"); }

}  // namespace

const Text& help_text(int code) {
  // Codes count from 1 and the table from 0, so code 4 reads kHelp[3]. A text added to kHelp stays
  // out of reach until the upper bound here grows with it.
  if (code < 1 || code > 4) return kNoHelp;
  return kHelp[code - 1];
}

void HELP() {
  auto& rt = platform::rt();
  auto& s = rt.screen;
  // With F1 still bound, pressing it in the window would start HELP again from inside itself.
  platform::KeyHandler f1 = rt.keyboard.setkey(key::kF1, {});
  platform::KeyHandler f10 = rt.keyboard.setkey(key::kF10, {});
  const std::string under = s.save();
  const std::string enf = screen::look_text(setting::DRVCORENF);
  std::string colour = s.set_colour(enf);
  const Text& text = help_text(static_cast<int>(rt.vars.number(setting::COD_SOS)));
  std::string::size_type slash = enf.find('/');
  // The frame keeps the part of the look from the slash on and changes what stands before it:
  // "W/B" gives "GR+/B", and a look without a slash gives plain "GR+".
  s.set_colour("GR+" + (slash == std::string::npos ? std::string() : enf.substr(slash)));
  screen::CAIXA(screen::look_text(setting::MOLD), 2, 10, 9, 69);
  s.put(9, 37, " ESC ", s.standard());
  s.set_colour(enf);
  for (int i = 1; i <= 6; ++i) s.put(2 + i, 12, text[static_cast<std::size_t>(i - 1)], s.standard());
  screen::Q_TEC(0);
  s.set_colour(colour);
  s.restore(under);
  rt.keyboard.setkey(key::kF10, f10);
  // The screen under the help goes on with the handlers it had: on every screen that is
  // this routine's own F1 handler; a box move that calls the help directly may have none.
  rt.keyboard.setkey(key::kF1, f1);
}

void register_help(platform::Runtime& rt) {
  // The lambda gives HELP the signature the routine table takes. The name must stay the same as
  // the one in f1_handler, which finds the routine by it.
  rt.routines.add("HELP", [](std::vector<platform::Value>&) {
    HELP();
    return platform::Value();
  });
  rt.keyboard.setkey(key::kF1, f1_handler);
}

}  // namespace driver
