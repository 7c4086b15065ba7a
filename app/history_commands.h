// The subcommands of the catalogue's history: `history` lists the
// generations kept in CD.HISTORY, `history diff` says what differs between
// two of them (or one and the current catalogue), `restore` brings a
// generation, its removed CDs or one CD back.
//
// Each takes the folder's lock, as import does, so that none runs beside
// the full-screen program. A generation is checked against the manifest
// before it is read: a damaged one is refused with nothing written. A
// restore writes the catalogue back as an import does (see
// CatalogueCopy::Save): the CD.CMP it replaces is kept as a generation
// first, so that the restore itself can be undone.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "app/catalogue_files.h"

namespace app {

struct HistoryRequest {
  std::string folder = ".";
  std::string format = "text";           // text or json
  std::vector<std::string> generations;  // diff: none, one or two; restore: one
  bool only_removed = false;
  std::string catalog;  // restore --catalog
  bool dry_run = false;
};

std::optional<Failure> ListHistory(const HistoryRequest& request, std::ostream& out, std::ostream& err);
std::optional<Failure> DiffHistory(const HistoryRequest& request, std::ostream& out, std::ostream& err);
std::optional<Failure> RestoreGeneration(const HistoryRequest& request, std::ostream& out, std::ostream& err);

}  // namespace app
