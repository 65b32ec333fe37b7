// Compiled by the code-page text's test: as it stands it compiles; with one of the macros below
// it holds a text the code page cannot hold, and must not compile.
#include "platform/text/cp437.h"

#if defined(KOV_EURO_SIGN)
const char* const kText = cp437<"Valor em €">;
#elif defined(KOV_EURO_CHARACTER)
const char kChar = cp437_char(U'€');
#elif defined(KOV_NOT_UTF8)
const char* const kText = cp437<"n\x84o">;
#else
const char* const kText = cp437<"Parâmetros do sistema, näo aceitável, ┌─┐">;
const char kChar = cp437_char(U'─');
#endif
