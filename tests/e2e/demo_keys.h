// The keys of an operator adapting the demo register on the screen (tools/make_demo): the
// directories as offered, each conversion screen left with its proposals, and DIVATI's
// PROCESSO, which changed its type and has no fill, left blank when asked.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "e2e/tmux_harness.h"

namespace e2e {

// The directories form accepted as the program proposes it.
inline void accept_directories(TmuxSession& t) {
  ASSERT_TRUE(t.wait_for_text("DIRETóRIOS DE TRABALHO")) << t.screen_dump();
  t.send_keys({"Enter", "Enter", "Enter", "Enter"});
  ASSERT_TRUE(t.wait_for_text("Prosseguir")) << t.screen_dump();
  t.send_keys({"Enter"});
}

inline void convert_as_proposed(TmuxSession& t, const char* table) {
  ASSERT_TRUE(t.wait_for_text(std::string("ARQUIVO \"") + table + "\"")) << t.screen_dump();
  t.send_keys({"Escape"});
  ASSERT_TRUE(t.wait_for_text("Prosseguir conversäo")) << t.screen_dump();
  t.send_keys({"Enter"});
}

// DIVATI's "processo" changed its type and has no fill: the question before the rebuild
// lists it; "Prosseguir conversão" there leaves it blank.
inline void go_on_with_processo_blank(TmuxSession& t) {
  ASSERT_TRUE(t.wait_for_text("PROCESSO   C   8  0    N   8  0")) << t.screen_dump();
  t.send_keys({"Up", "Enter"});
}

// The whole adaptation so, until the program has ended after "OK! Operação terminada".
inline void adapt_demo_as_proposed(TmuxSession& t) {
  ASSERT_NO_FATAL_FAILURE(accept_directories(t));
  for (const char* table : {"TABDIV", "CADDIV", "DIVATI"}) ASSERT_NO_FATAL_FAILURE(convert_as_proposed(t, table));
  ASSERT_NO_FATAL_FAILURE(go_on_with_processo_blank(t));
  ASSERT_TRUE(t.wait_for_text("OK! Operaçäo terminada", std::chrono::seconds(30))) << t.screen_dump();
  ASSERT_TRUE(t.wait_for_exit());
}

}  // namespace e2e
