// The duplicate listing of "Check for Duplicates": CDs whose artist, title
// and type of music are equal, character for character at full width, to
// those of a neighbour in artist and title order (CD_ART, rebuilt first),
// listed under the heading "POSSIBLE DUPLICATIONS" on the screen and, when
// the user asks for it, on the printer as one printout.
//
// Every record with an equal neighbour is listed once, in CD_ART order, so
// a group of three equal CDs gives three lines.
#pragma once

#include <string>

#include "ui/action_context.h"

namespace output {

// The console line of a listed record: the record number right-aligned in
// 7 columns, a blank, "*" for a record marked deleted (else a blank), then
// ARTIST, TITLE and TYPE at full width, each followed by a blank.
std::string DuplicateLine(uint32_t recno, bool deleted, const std::string& artist, const std::string& title,
                          const std::string& type);

void ListDuplicates(ui::ActionContext& ctx);

}  // namespace output
