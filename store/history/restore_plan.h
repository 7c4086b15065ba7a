// Restores from a generation, planned before anything is written:
//
// - the whole generation becomes the catalogue (the current CD.CMP is kept
//   as a generation first, so that the restore itself can be undone);
// - only removed: the CDs the generation holds and the current catalogue
//   lacks are appended to it, everything else kept;
// - one catalog number: that number's CDs of the generation come back, as
//   an append where the current catalogue lacks them and in place of the
//   current record where it holds a changed copy.
//
// The plan says what would change (the dry run shows just that); applying
// it gives the new table's bytes, which are then compressed and installed
// like any new CD.CMP.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "facilities/file_system.h"
#include "facilities/status.h"
#include "store/history/catalogue_diff.h"
#include "store/history/catalogue_table.h"
#include "store/history/generations.h"

namespace store::history {

enum class RestoreScope { kWhole, kOnlyRemoved, kCatalog };

struct RestoreRequest {
  std::string generation;  // its file name in CD.HISTORY
  RestoreScope scope = RestoreScope::kWhole;
  std::string catalog;  // for kCatalog: the number as typed
};

struct RestorePlan {
  RestoreRequest request;
  CatalogueDiff diff;                                  // the generation against the current catalogue
  std::vector<uint32_t> append;                        // records of the generation, in its order
  std::vector<std::pair<uint32_t, uint32_t>> replace;  // (current record, generation record)
  bool changes_nothing() const;
  // What would change, a few lines for the dry run and the report.
  std::string Summary() const;
};

facilities::Result<RestorePlan> PlanRestore(const CatalogueTable& generation, const CatalogueTable& current,
                                            const RestoreRequest& request);

// The current table with the plan's appends and replacements (kOnlyRemoved
// and kCatalog). A record is taken over field by field by name when the
// two tables' layouts differ; InvalidInput when a value does not fit the
// current table's field.
facilities::Result<std::vector<uint8_t>> ApplyRestorePlan(const RestorePlan& plan,
                                                          const CatalogueTable& generation,
                                                          const CatalogueTable& current);

// The whole generation `name` put in place as CD.CMP: linked (or copied)
// to a temporary name, then installed, which keeps the current CD.CMP as
// a generation. The generation is checked against the manifest and must
// expand into a catalogue; Corrupt, with nothing changed, otherwise.
facilities::Result<InstallReport> RestoreWholeGeneration(facilities::FileSystem& fs, const std::string& name,
                                                         const InstallOptions& options);

}  // namespace store::history
