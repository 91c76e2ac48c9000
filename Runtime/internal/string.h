// Runtime/internal/string.h: what the string utilities share inside the text module.
#pragma once

#include <zema/string.h>
#include <zema/utf8.h>

/** Simple lower-case mapping of uCp (Unicode simple case mappings); uCp itself when it has none. */
RTUNICP rtUniToLower(RTUNICP uCp);

/** Simple upper-case mapping of uCp; uCp itself when it has none. */
RTUNICP rtUniToUpper(RTUNICP uCp);
