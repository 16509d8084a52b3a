#include "gui/HtmlHelp.h"

// No HTML Help outside Windows: as with a missing library, every call
// returns 0. Tests hand the help object a recording function instead.
intptr_t CallHtmlHelp(intptr_t, const std::string&, unsigned, uintptr_t) { return 0; }
