// The program's string table: resource strings by number.
//
// Each program registers its table at start-up (a static registration in its
// resources). Lookups of a number the table lacks find nothing.
#pragma once

#include <map>
#include <string>

#include "platform/core/win_types.h"

namespace platform {

// Replaces the program's string table (UTF-8 texts by number).
void SetStringTable(std::map<UINT, std::string> table);
// The text of string `id`; false when the table has no such entry.
bool LookupString(UINT id, std::string& text);

}  // namespace platform
