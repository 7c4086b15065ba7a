// The archive of the catalogue: a file compressed into CD.CMP and back, the
// codec reading straight from one file and writing straight into another,
// over the FileSystem.
//
// The output is written under a temporary name and put in place only when
// the whole input was read, the stream ended properly and every write
// completed; a failure leaves an existing output file as it was. Expanding
// the table at start-up also requires the result to be a well-formed table.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "facilities/file_system.h"
#include "facilities/status.h"
#include "store/format/field.h"

namespace store::archive {

constexpr std::string_view kArchiveName = "CD.CMP";
constexpr std::string_view kTableName = "CD.DBF";

// The outcome of Compress and Expand.
struct ArchiveResult {
  // False only when the input could not be opened; the status then reads
  // "Error opening " and the input's name, then why.
  bool opened = false;
  // Ok when the output is complete and in place; otherwise why not, of the
  // kind the failure was: DiskFull for a full disk, Corrupt for a damaged
  // stream or table, NotFound for a missing input, IoError otherwise.
  facilities::Status status;
  // The failure was in writing the output (a full disk, a folder that
  // cannot be written), not in reading or decoding the input.
  bool output_failed = false;
  bool ok() const { return status.ok(); }
};

// Compresses the file `input` into `output` (coding 1, dictionary 4096).
// Both names are found in any case. When `input` cannot be opened no
// output is created.
ArchiveResult Compress(facilities::FileSystem& fs, std::string_view input,
                       std::string_view output = kArchiveName);
// The same from `input` of `from` into `output` of `to`.
ArchiveResult Compress(facilities::FileSystem& from, std::string_view input, facilities::FileSystem& to,
                       std::string_view output);

// How far a file still being written is final: waits until its final
// bytes reach past `offset` or it is complete, and returns where they end,
// or kComplete once the whole file is final, to its end; nullopt when the
// writing was given up, which ends the run with no output.
using FinalEnd = std::function<std::optional<uint64_t>(uint64_t offset)>;
inline constexpr uint64_t kComplete = UINT64_MAX;

// Compress of the table `input` of `from` while it is being written, its
// records appended after a header that counts them: what `final_end`
// says is final is encoded at once, the first chunk (the header's) when the
// table is complete, and the output is the one Compress makes of the
// complete table. The bits made meanwhile wait in a temporary file of
// `from`, removed when the run ends.
ArchiveResult CompressGrowing(facilities::FileSystem& from, std::string_view input,
                              facilities::FileSystem& to, std::string_view output, const FinalEnd& final_end);

// Expands the archive `input` into `output`. With `table`, the result must
// also be a well-formed table, whose fields meet the rule (when it is not
// empty), to be put in place.
ArchiveResult Expand(facilities::FileSystem& fs, std::string_view input, std::string_view output,
                     const std::optional<FieldRule>& table = std::nullopt);
// The same from the archive `input` of `from` into `output` of `to`, a
// folder of its own (a scratch folder, say); the output is written there
// under a temporary name as above.
ArchiveResult Expand(facilities::FileSystem& from, std::string_view input, facilities::FileSystem& to,
                     std::string_view output, const std::optional<FieldRule>& table = std::nullopt);

}  // namespace store::archive
