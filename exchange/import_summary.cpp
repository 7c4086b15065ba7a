// What an import did, and its bad rows, as the command line says them.
#include <string>

#include "exchange/catalogue_text.h"
#include "exchange/import.h"

namespace exchange {
namespace {

// Zero takes the plural, as in "0 values".
std::string Plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string SummaryText(const ImportSummary& summary, bool dry_run) {
  std::string text = dry_run ? "Dry run: would import " : "Imported ";
  text += Plural(summary.cds, "CD", "CDs");
  text += summary.shape == ImportShape::kDiscogs ? " from a Discogs collection export"
                                                 : " from a DISCOTEL export";
  // The catalog numbers are left out when no CD was counted. One CD gets a single number; 20 CDs
  // added to a table whose highest number is 120 give "(catalog numbers 121 to 140)".
  if (summary.shape == ImportShape::kDiscogs && summary.cds > 0) {
    text += summary.cds == 1 ? " (catalog number " + NumberText(summary.first_catalog, 0) + ")"
                             : " (catalog numbers " + NumberText(summary.first_catalog, 0) + " to " +
                                   NumberText(summary.last_catalog, 0) + ")";
  }
  text += ".\n";
  // The words after the first two counts follow their number; characters_replaced stands bare
  // because "with none written as" reads the same for one or many.
  text += Plural(summary.values_cut, "value", "values") + " cut to fit " +
          (summary.values_cut == 1 ? "its field; " : "their fields; ") +
          Plural(summary.characters_approximated, "character", "characters") +
          " that CP437 lacks written in their closest form, " + std::to_string(summary.characters_replaced) +
          " with none written as \"?\".\n";
  if (dry_run) text += "Nothing was written.\n";
  return text;
}

std::string ErrorText(const ImportSummary& summary) {
  std::string text;
  for (const RowError& error : summary.errors) {
    text += "  line " + std::to_string(error.line) + ": " + error.reason + "\n";
  }
  // error_count also covers the bad rows that were not listed: with 25 bad rows and 20 listed, the
  // line reads "and 5 more bad rows".
  if (summary.error_count > summary.errors.size()) {
    text += "  and " + Plural(summary.error_count - summary.errors.size(), "more bad row", "more bad rows") +
            "\n";
  }
  return text;
}

}  // namespace exchange
