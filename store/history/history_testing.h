// Test helper: catalogues made from a few CDs, as table bytes and as
// archives, and a folder whose hard links, folders or renames into the
// history can be made to fail.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "facilities/file_system.h"
#include "store/archive/codec.h"
#include "store/catalogue_testing.h"
#include "store/history/catalogue_table.h"

namespace store::history::testing {

// One CD to put in the table. The fields after the title have defaults, so a test names just what
// it cares about: {"ABBA", "GOLD", 1} leaves the label and the price at theirs.
struct Cd {
  std::string artist;
  std::string title;
  double catalog = 0;
  std::string label = "";
  double price = 0;
};

// Goes through a real TestCatalogue on a memory file system of its own, so each call starts from
// nothing and the bytes are those of a CD.DBF with the CDs as records 0, 1, 2 in the order given.
// A failed read marks the test as failed and gives no bytes; it does not stop the test.
inline std::vector<uint8_t> TableBytes(const std::vector<Cd>& cds) {
  auto fs = facilities::NewMemoryFileSystem();
  store::testing::TestCatalogue catalogue(*fs);
  catalogue.Create();
  for (const Cd& cd : cds) {
    catalogue.AddRecord({{"ARTIST", cd.artist},
                         {"TITLE", cd.title},
                         {"CATALOG", cd.catalog},
                         {"LABEL", cd.label},
                         {"PRICE", cd.price}});
  }
  auto bytes = fs->ReadAll("CD.DBF");
  EXPECT_TRUE(bytes.ok());
  return bytes.ok() ? bytes.value() : std::vector<uint8_t>{};
}

// The same table, imploded as CD.CMP would hold it.
inline std::vector<uint8_t> ArchiveBytes(const std::vector<Cd>& cds) {
  auto archive = store::archive::ImplodeBytes(TableBytes(cds));
  EXPECT_TRUE(archive.ok()) << archive.status().ToString();
  return archive.ok() ? archive.value() : std::vector<uint8_t>{};
}

// Parses the table directly, with no archive in between. On a failure the test is marked and goes
// on with a default table.
inline CatalogueTable Table(const std::vector<Cd>& cds) {
  auto table = CatalogueTable::FromTableBytes(TableBytes(cds));
  EXPECT_TRUE(table.ok()) << table.status().ToString();
  return table.ok() ? std::move(table).value() : CatalogueTable{};
}

// Passes everything on, but links, makes folders or renames into the
// history fail when told to, as a file system without links, a read-only
// history or a full disk would.
class HistoryFaults final : public facilities::FileSystem {
 public:
  // Keeps a reference only: the base must outlive this object. The switches below are read at each
  // call, so a test can set up its history first and turn a fault on later.
  explicit HistoryFaults(facilities::FileSystem& base) : base_(base) {}
  bool no_links = false;
  bool no_folders = false;
  bool history_full = false;

  facilities::Result<std::unique_ptr<facilities::File>> Open(const std::string& name,
                                                             facilities::OpenMode mode) override {
    // Only creating is refused. Other opens pass, so generations already in the history stay
    // readable while it is full.
    if (history_full && mode == facilities::OpenMode::kCreate && InHistory(name)) return Full(name);
    return base_.Open(name, mode);
  }
  bool Exists(const std::string& name) override { return base_.Exists(name); }
  facilities::Status Remove(const std::string& name) override { return base_.Remove(name); }
  facilities::Status Rename(const std::string& from, const std::string& to) override {
    // Just the target counts: a rename out of the history still works when it is full.
    if (history_full && InHistory(to)) return Full(to);
    return base_.Rename(from, to);
  }
  facilities::Result<std::vector<std::string>> List() override { return base_.List(); }
  facilities::Status SyncFolder() override { return base_.SyncFolder(); }
  facilities::Status MakeFolder(const std::string& name) override {
    // Holds for any folder, not only the history's.
    if (no_folders) return facilities::Status::IoError(name + ": Permission denied");
    return base_.MakeFolder(name);
  }
  facilities::Result<std::vector<std::string>> ListFolder(const std::string& folder) override {
    return base_.ListFolder(folder);
  }
  facilities::Status SyncSubfolder(const std::string& folder) override { return base_.SyncSubfolder(folder); }
  facilities::Result<facilities::FileIdentity> Identify(const std::string& name) override {
    return base_.Identify(name);
  }
  facilities::Status Link(const std::string& from, const std::string& to) override {
    // Tested before history_full, so with both set a link fails with IoError, not DiskFull.
    if (no_links) return facilities::Status::IoError(from + " -> " + to + ": Operation not permitted");
    if (history_full && InHistory(to)) return Full(to);
    return base_.Link(from, to);
  }

 private:
  // rfind from position 0 is a prefix test: "CD.HISTORY/MANIFEST" is inside, while "CD.HISTORY"
  // itself and "CD.CMP" are not.
  static bool InHistory(const std::string& name) { return name.rfind("CD.HISTORY/", 0) == 0; }
  // A kind of its own, DiskFull, where the other two faults give IoError, so that a caller can
  // tell them apart.
  static facilities::Status Full(const std::string& name) {
    return facilities::Status::DiskFull(name + ": No space left on device");
  }
  facilities::FileSystem& base_;
};

}  // namespace store::history::testing
