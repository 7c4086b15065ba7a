// The catalogue's life on disk, one way for the full-screen run and the
// subcommands alike: CD.CMP expanded into CD.DBF and erased at start-up;
// CD.DBF checked, packed into CD.CMP and erased at shut-down; a folder's
// catalogue read as a stream by a subcommand, and written anew by an
// import. They bind the program to the table store and the archive.
//
// Data safety: the file that holds the only copy of the catalogue (CD.CMP
// at start-up, CD.DBF at shut-down) is erased only after its copy has been
// written completely; a failed expansion or compression leaves the files
// as they were, with a message that says what to do.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/discotel.h"
#include "app/usage.h"
#include "facilities/clock.h"
#include "facilities/file_system.h"
#include "facilities/folder_lock.h"
#include "facilities/status.h"
#include "store/archive/codec.h"
#include "store/dbf_table.h"
#include "store/history/generations.h"
#include "store/table_stream.h"

namespace app {

// The history's settings for this run: how many generations are kept
// (DISCOTEL_KEEP; a one-line warning when its value was refused), and the
// moment, in seconds since the epoch, that names a new generation.
store::history::KeepSetting HistoryKeep();
int64_t NowSeconds();

// Start-up: CD.CMP, when the folder has one, checked against the history's
// manifest, expanded into CD.DBF and then erased (moved into CD.HISTORY as
// the archive this run started from, see SetAsideAtStartUp). A CD.CMP
// missing after an interrupted save is first brought back (RecoverArchive). CD.DBF is replaced only by a
// complete, well-formed table that meets the catalogue's rule (store::CheckCatalogueFields). A failure is put
// into `outcome`, with both files as they were; false.
bool ExpandAtStartUp(Host& host, Outcome& outcome);

// Shut-down, in its order once CD.DBF is known to be there. Each puts a
// failure into `outcome` and returns false; the files are then as they were
// (the last leaves CD.CMP complete beside the stale table).
// Only a table this run opens as sound is packed.
bool CheckBeforePacking(Host& host, Outcome& outcome);
// CD.DBF into CD.CMP (see PackIntoArchive); what the history has to say
// (a generation that could not be kept) goes into outcome.message.
bool PackTable(Host& host, Outcome& outcome);
// CD.DBF erased once CD.CMP holds it.
bool EraseTableAfterPacking(Host& host, Outcome& outcome);

// The two moves over any folder. CD.CMP into CD.DBF, as at start-up, with
// the failure's kind kept; CD.CMP is not erased.
facilities::Status ExpandArchive(facilities::FileSystem& files);
// CD.DBF into CD.CMP, replaced only once the new archive is complete and on
// disk; CD.DBF is changed only as its next write would change it (the
// header's count set to the whole records it holds, a partial record at the
// end cut off), so that the archive expands again. A table that does not
// open as sound is not packed.
facilities::Status CompressTable(facilities::FileSystem& files, facilities::Clock& clock);
// The shut-down's packing: CD.DBF compressed (as CompressTable does) into
// CD.CMP.NEW, which is installed as CD.CMP with the history: the archive
// this run started from, or the CD.CMP replaced, kept as a generation, none
// for a table that did not change.
facilities::Result<store::history::InstallReport> PackIntoArchive(facilities::FileSystem& files,
                                                                  facilities::Clock& clock);

// The file a new CD.CMP is written to before it is installed; a leftover
// of a killed run is removed with the temporary files.
inline constexpr char kStagedArchive[] = "CD.CMP.NEW";

// A damaged CD.CMP's report for a subcommand or the start-up: `why`, and
// the newest sound generation with the command that brings it back.
std::string DamagedArchiveMessage(facilities::FileSystem& files, const std::string& why);

// The structure table FIELDS.DBF can be read (here, or where the program
// ships it); NotFound names the places looked at.
facilities::Status FindStructureTable(Host& host);
// Ok when FIELDS.DBF (found as FindStructureTable finds it) makes a table
// that meets the catalogue's rule; otherwise why not. Nothing is written
// to the folder.
facilities::Status CheckStructureTable(Host& host);

// A failure that ends a subcommand: its message and exit status.
struct Failure {
  std::string message;
  int status = kExitDataKept;
};

// Takes the folder's lock for a subcommand, then clears the temporary files
// a run cut short left there; a busy folder is kExitFolderBusy.
std::optional<Failure> TakeFolderLock(const std::string& folder, std::optional<facilities::FolderLock>& lock);

// Expands the archive that `read` gives into `take`: on a thread of its
// own, where one can be had, handing over blocks of about a megabyte that
// the decoder fills in place (at most a few waiting, none copied), while
// this one takes them, so that reading the records takes little more time
// than the expansion alone. A failure of `take`
// stops the expansion and is returned; else the expansion's result.
facilities::Status ExpandInto(const store::archive::ReadFn& read,
                              const std::function<facilities::Status(std::span<const uint8_t>)>& take);

// The catalogue of a folder read front to back into `stream`, a block at a
// time, so that memory holds a few blocks and never the table: CD.CMP
// expanded on a thread of its own (where one can be had) when the folder
// has one, else CD.DBF (a run cut short). The table is checked as an
// import's copy was: the expansion of CD.CMP as the start-up expansion
// checks it, CD.DBF as the store opens it; a table that fails is refused
// with the reason, whatever records the stream was given before.
std::optional<Failure> ReadCatalogue(const std::string& folder, store::TableStream& stream);

// The catalogue of a folder opened for reading only, its records in any
// order (for an export in a report order): CD.CMP expanded into a scratch
// file in the temporary folder (facilities::NewScratchFileSystem), whose
// name is taken away as soon as the table is open, so that a run cut short
// after that leaves no file; else CD.DBF where it is. Records are read from the file as
// they are needed, none of it held in memory.
class CatalogueReader {
 public:
  explicit CatalogueReader(const std::string& folder);
  ~CatalogueReader();

  // With `empty_when_none`, a folder with neither CD.CMP nor CD.DBF gives
  // an empty table made in memory from the structure table, nothing
  // written into the folder (an export's template).
  std::optional<Failure> Open(bool empty_when_none = false);
  store::DbfTable& table() { return *table_; }

 private:
  std::string folder_;
  std::unique_ptr<facilities::FileSystem> disk_;
  std::unique_ptr<facilities::FileSystem> scratch_files_;  // when CD.CMP is expanded
  std::unique_ptr<facilities::FileSystem> files_;          // the table's, read without a mapping
  std::unique_ptr<facilities::Clock> clock_;
  std::unique_ptr<store::DbfTable> table_;
};

// The new catalogue of an import, made in the catalogue folder itself under
// temporary names (see AtomicFile::IsTemporaryName, cleared by the next
// run when this one is cut short): from CD.CMP when the folder has one (the
// catalogue between runs), else from CD.DBF (a run cut short), else a new
// empty one made from FIELDS.DBF. Its records are on disk, not in memory.
class CatalogueCopy {
 public:
  explicit CatalogueCopy(const std::string& folder);
  ~CatalogueCopy();

  std::optional<Failure> Load(bool may_create);
  store::DbfTable& table() { return *table_; }
  // What the load and the save had to say beside their result: a CD.CMP
  // brought back, a history that could not be used, DISCOTEL_KEEP refused.
  const std::vector<std::string>& notes() const { return notes_; }
  facilities::FileSystem& disk() { return *disk_; }

  // The copy put in the folder's place: CD.CMP replaced in one rename by
  // the archive of the table, CD.DBF (if any) erased, and the index files
  // put in place, CD_ART.NTX, whose absence makes the next start build all
  // eight, taken away first and put back last. A failure before CD.CMP is
  // replaced leaves the catalogue as it was; one after it only adds a line
  // to `warning`.
  // The notes (see notes()) are added to `warning`. `undone` begins the message of a failure that left the
  // catalogue as it was.
  std::optional<Failure> Save(std::string& warning, const std::string& undone = "Nothing was imported");
  // Packs the new CD.CMP while the table is still written (an import
  // appending rows), on a thread of its own that waits for each append:
  // Grown() after each says the records so far are final, and Save
  // finishes the archive with the header. Only where the process may run
  // on more than one processor; on one it would just add to the work.
  void PackWhileWriting();
  void Grown();
  // The copy made of the table bytes `table` instead of the folder's
  // catalogue (a restore), to be saved over it.
  std::optional<Failure> Replace(std::vector<uint8_t> table);
  // The generation the last save kept of the CD.CMP it replaced.
  const std::optional<std::string>& generation() const { return generation_; }

 private:
  class StagedFiles;
  class Packer;
  std::optional<Failure> Create();

  std::string folder_;
  std::unique_ptr<facilities::FileSystem> disk_;
  std::unique_ptr<StagedFiles> staged_;
  std::unique_ptr<facilities::Clock> clock_;
  std::unique_ptr<store::DbfTable> table_;
  std::unique_ptr<Packer> packer_;
  std::vector<std::string> notes_;
  std::optional<std::string> generation_;
};

}  // namespace app
