// Test helper: a catalogue table in memory, its records as the bytes the
// file holds, and exports and imports run over it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "exchange/export.h"
#include "exchange/import.h"
#include "facilities/clock_testing.h"
#include "facilities/file_system.h"
#include "facilities/status_testing.h"
#include "store/catalogue_testing.h"

namespace exchange::testing {

class ExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override { catalogue_.Create(); }

  // The export of CD in `order` ("artist" unless named).
  std::string Export(ExportFormat format, std::string_view order = "artist") {
    store::DbfTable table(*fs_, clock_);
    EXPECT_OK(table.Open("CD"));
    std::string out;
    EXPECT_OK(ExportCatalogue(table, *store::FindReportOrder(order), format, out));
    return out;
  }

  ImportSummary Import(std::string_view csv, bool append = true, size_t threads = 0) {
    store::DbfTable table(*fs_, clock_);
    EXPECT_OK(table.Open("CD"));
    auto summary = ImportCsv(csv, table, append, threads);
    EXPECT_OK(summary.status());
    return summary.ok() ? *summary : ImportSummary{};
  }

  // Every record of CD.DBF as the bytes the file holds, in file order.
  std::vector<std::string> RecordBytes() {
    store::DbfTable table(*fs_, clock_);
    EXPECT_OK(table.Open("CD"));
    size_t length = 1;
    for (const store::Field& f : table.fields()) length += static_cast<size_t>(f.width);
    auto file = fs_->ReadAll("CD.DBF");
    EXPECT_OK(file.status());
    // The records end one byte (the end-of-file mark) before the file does.
    const size_t end = file->size() - 1;
    const size_t start = end - length * table.RecCount();
    std::vector<std::string> records;
    for (size_t at = start; at < end; at += length) {
      records.emplace_back(reinterpret_cast<const char*>(file->data()) + at, length);
    }
    return records;
  }

  void Zap() {
    store::DbfTable table(*fs_, clock_);
    ASSERT_OK(table.Open("CD"));
    ASSERT_OK(table.Zap());
  }

  std::unique_ptr<facilities::FileSystem> fs_ = facilities::NewMemoryFileSystem();
  facilities::testing::FixedClock clock_;
  store::testing::TestCatalogue catalogue_{*fs_};
};

}  // namespace exchange::testing
