/*
 * Writes the catalogue's records, in a given order, to an xlsx file through libxlsxwriter, which
 * is loaded at run time and called through a table of function pointers. ExportCatalogueXlsx
 * collects the records and columns, opens the library and hands over to an XlsxWriter, which must
 * report that it started before Write is called. Write puts the headings in row 0 and one record
 * in each row below, then closes the workbook, which produces the file. The first library error is
 * kept in the writer and reported at the end.
 */
#include "exchange/xlsx_export.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <optional>

#include "exchange/catalogue_text.h"
#include "facilities/shared_library.h"
#include "records/song_time.h"
#include "store/catalogue_names.h"

namespace exchange {

using facilities::Status;

namespace {

// How a column's values go into their cells.
enum class CellKind { kText, kNumber, kPrice, kDuration, kDate, kYear };

// Dates, years and text come only from character fields, the other kinds only from the rest; Put
// relies on this split when it picks the type to read from the value.
CellKind KindOf(const Column& column) {
  const std::string& name = column.field->name;
  if (column.field->type == 'C') {
    if (name == store::kPurchaseField) return CellKind::kDate;
    if (name == store::kReleaseField) return CellKind::kYear;
    return CellKind::kText;
  }
  if (column.slot != 0 || name == store::kLengthField) return CellKind::kDuration;
  if (name == store::kPriceField) return CellKind::kPrice;
  return CellKind::kNumber;
}

// A number as its field holds it: 3.45, not 3.4500000000000002.
double FieldValue(double value, int decimals) {
  // Goes through the field's decimal text and reads it back, which gives the double nearest to
  // that text. Should the text not parse, from_chars leaves the original value in place.
  const std::string text = NumberText(value, decimals);
  double exact = value;
  std::from_chars(text.data(), text.data() + text.size(), exact);
  return exact;
}

// The test for empty is needed because all_of is true for an empty range.
bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "MM/DD/YY" as a date, when it is one; the century as POSIX strptime's %y
// gives it (69-99 in the 1900s, 00-68 in the 2000s).
std::optional<lxw_datetime> PurchaseDate(std::string_view text) {
  // The length is tested first, so the indexing and substr calls after it stay inside the text.
  if (text.size() != 8 || text[2] != '/' || text[5] != '/' || !AllDigits(text.substr(0, 2)) ||
      !AllDigits(text.substr(3, 2)) || !AllDigits(text.substr(6, 2))) {
    return std::nullopt;
  }
  auto two = [&](size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); };
  const int month = two(0);
  const int day = two(3);
  const int year = two(6) + (two(6) >= 69 ? 1900 : 2000);
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be checked before it indexes kDays.
  if (month < 1 || month > 12 || day < 1) return std::nullopt;
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  // February gets its extra day here: "02/29/00" is accepted as a day in 2000, while "02/29/01"
  // gives no date.
  if (day > kDays[month - 1] + (month == 2 && leap ? 1 : 0)) return std::nullopt;
  return lxw_datetime{year, month, day, 0, 0, 0};
}

// The functions of libxlsxwriter that an export calls.
struct LibXlsxWriter {
  // decltype takes each pointer's type from the library's header without calling or linking to the
  // function.
  decltype(&workbook_new_opt) new_workbook;
  decltype(&workbook_add_worksheet) add_worksheet;
  decltype(&workbook_add_format) add_format;
  decltype(&workbook_close) close;
  decltype(&format_set_bold) set_bold;
  decltype(&format_set_num_format) set_num_format;
  decltype(&worksheet_set_column) set_column;
  decltype(&worksheet_freeze_panes) freeze_panes;
  decltype(&worksheet_write_string) write_string;
  decltype(&worksheet_write_number) write_number;
  decltype(&worksheet_write_datetime) write_datetime;
  decltype(&lxw_strerror) error_text;
};

// libxlsxwriter, opened by the first spreadsheet export of the run.
const facilities::Result<LibXlsxWriter>& OpenXlsxWriter() {
  using facilities::LibraryEntry;
  // Initialized once, on the first call, and a failure is kept as well: later calls return the
  // same error without another attempt.
  static const facilities::Result<LibXlsxWriter> xlsx = []() -> facilities::Result<LibXlsxWriter> {
    LibXlsxWriter f{};
    DISCOTEL_RETURN_IF_ERROR(facilities::OpenSharedLibrary(
        {DISCOTEL_XLSXWRITER_SONAME, DISCOTEL_XLSXWRITER_PACKAGE, "the spreadsheet export"},
        {LibraryEntry("workbook_new_opt", f.new_workbook),
         LibraryEntry("workbook_add_worksheet", f.add_worksheet),
         LibraryEntry("workbook_add_format", f.add_format), LibraryEntry("workbook_close", f.close),
         LibraryEntry("format_set_bold", f.set_bold), LibraryEntry("format_set_num_format", f.set_num_format),
         LibraryEntry("worksheet_set_column", f.set_column),
         LibraryEntry("worksheet_freeze_panes", f.freeze_panes),
         LibraryEntry("worksheet_write_string", f.write_string),
         LibraryEntry("worksheet_write_number", f.write_number),
         LibraryEntry("worksheet_write_datetime", f.write_datetime),
         LibraryEntry("lxw_strerror", f.error_text)}));
    return f;
  }();
  return xlsx;
}

class XlsxWriter {
 public:
  // If the workbook cannot be created, sheet_ stays null and started() returns false; no other
  // method may be used then.
  XlsxWriter(const LibXlsxWriter& f, const std::string& path) : f_(f), workbook_(nullptr, WorkbookClose{&f}) {
    lxw_workbook_options options = {};
    // In this mode libxlsxwriter holds only the current row in memory, so cells must be written in
    // row order, as Write does.
    options.constant_memory = LXW_TRUE;
    // Past 4 GB of cells a zip needs its 64-bit extensions.
    options.use_zip64 = LXW_TRUE;
    workbook_.reset(f_.new_workbook(path.c_str(), &options));
    if (workbook_ == nullptr) return;
    sheet_ = f_.add_worksheet(workbook_.get(), "CDs");
    // Formats belong to the workbook and are freed with it, so the writer keeps plain pointers to
    // them.
    header_ = Format(nullptr);
    f_.set_bold(header_);
    price_ = Format("$#,##0.00");
    duration_ = Format("[m]:ss");
    date_ = Format("mm/dd/yy");
    whole_ = Format("0");
  }

  bool started() const { return sheet_ != nullptr; }

  Status Write(store::DbfTable& table, const std::vector<Column>& columns,
               const std::vector<uint32_t>& records, bool has_count) {
    for (size_t i = 0; i < columns.size(); ++i) {
      // Text columns follow the field's width between 8 and 40 characters: a width of 4 gives 8, a
      // width of 60 gives 40.
      const int width = columns[i].field->type == 'C' ? std::clamp(columns[i].field->width, 8, 40) : 10;
      Check(f_.set_column(sheet_, Col(i), Col(i), width, nullptr));
      Check(f_.write_string(sheet_, 0, Col(i), columns[i].field->name.c_str(), header_));
    }
    // Keeps the heading row in view while the sheet is scrolled.
    f_.freeze_panes(sheet_, 1, 0);
    lxw_row_t row = 0;
    for (uint32_t recno : records) {
      ++row;
      DISCOTEL_RETURN_IF_ERROR(table.Goto(recno));
      // Stays 0 when the table has no song count, and then the columns of the song slots are left
      // empty.
      int songs = 0;
      if (has_count) {
        auto count = table.Get(store::kSongCountField);
        if (!count.ok()) return count.status();
        songs = store::SongCount(std::get<double>(*count));
      }
      for (size_t i = 0; i < columns.size(); ++i) {
        const Column& column = columns[i];
        // Columns outside the song slots have slot 0 and always pass; with 12 songs, those of slot
        // 13 and up get no cell.
        if (column.slot > songs) continue;
        auto value = table.Get(column.field->name);
        if (!value.ok()) return value.status();
        Put(row, Col(i), column, *value);
      }
      // After a library error further rows are pointless; Finish still closes the workbook and
      // returns that error. A table error returns earlier and leaves the closing to the deleter of
      // workbook_.
      if (error_ != LXW_NO_ERROR) break;
    }
    return Finish();
  }

  // Closes the workbook, which writes the file.
  Status Finish() {
    // workbook_close frees the workbook, so ownership is given up first, or the deleter would
    // close it a second time. Nothing may be written to the sheet afterwards.
    const lxw_error closed = f_.close(workbook_.release());
    // An error from an earlier write takes precedence over one from closing, being nearer the
    // cause.
    if (error_ == LXW_NO_ERROR) error_ = closed;
    if (error_ != LXW_NO_ERROR) return Status::IoError(f_.error_text(error_));
    return Status::Ok();
  }

 private:
  static lxw_col_t Col(size_t i) { return static_cast<lxw_col_t>(i); }

  lxw_format* Format(const char* number_format) {
    lxw_format* format = f_.add_format(workbook_.get());
    if (number_format != nullptr) f_.set_num_format(format, number_format);
    return format;
  }

  // Keeps the first error only, so that a later success or a follow-on failure does not hide it.
  void Check(lxw_error error) {
    if (error_ == LXW_NO_ERROR) error_ = error;
  }

  void Put(lxw_row_t row, lxw_col_t col, const Column& column, const facilities::Value& value) {
    const CellKind kind = KindOf(column);
    if (column.field->type != 'C') {
      const double number = std::get<double>(value);
      switch (kind) {
        case CellKind::kDuration:
          // A day is 86,400 seconds; [m]:ss shows the minutes past 59.
          return Check(f_.write_number(
              sheet_, row, col, static_cast<double>(records::SongSeconds(number)) / 86400.0, duration_));
        case CellKind::kPrice:
          return Check(f_.write_number(sheet_, row, col, FieldValue(number, column.field->decimals), price_));
        default:
          // Whole numbers get the format "0"; numbers with decimals use the default cell format.
          return Check(f_.write_number(sheet_, row, col, FieldValue(number, column.field->decimals),
                                       column.field->decimals == 0 ? whole_ : nullptr));
      }
    }
    const std::string text = FieldText(std::get<std::string>(value));
    // A blank field leaves its cell unwritten.
    if (text.empty()) return;
    if (kind == CellKind::kDate) {
      // Text that is not a valid date falls through and is written as it stands.
      if (auto date = PurchaseDate(text)) return Check(f_.write_datetime(sheet_, row, col, &*date, date_));
    }
    // A year made up of digits becomes a number, so it sorts as one; other text in the field stays
    // text.
    if (kind == CellKind::kYear && AllDigits(text) && text.size() <= 9) {
      return Check(f_.write_number(sheet_, row, col, std::atof(text.c_str()), whole_));
    }
    Check(f_.write_string(sheet_, row, col, text.c_str(), nullptr));
  }

  // The deleter carries the function table because close is known only through the loaded library.
  struct WorkbookClose {
    const LibXlsxWriter* f;
    void operator()(lxw_workbook* workbook) const { f->close(workbook); }
  };

  // Held by reference, so the table must outlive the writer; the static in OpenXlsxWriter does.
  const LibXlsxWriter& f_;
  std::unique_ptr<lxw_workbook, WorkbookClose> workbook_;
  lxw_worksheet* sheet_ = nullptr;
  lxw_format* header_ = nullptr;
  lxw_format* price_ = nullptr;
  lxw_format* duration_ = nullptr;
  lxw_format* date_ = nullptr;
  lxw_format* whole_ = nullptr;
  lxw_error error_ = LXW_NO_ERROR;
};

}  // namespace

Status ExportCatalogueXlsx(store::DbfTable& table, const store::ReportOrder& order, const std::string& path) {
  auto records = store::RecordsInOrder(table, order);
  if (!records.ok()) return records.status();
  const std::vector<Column> columns = ExportColumns(table);
  bool has_count = false;
  // Write asks for the song count only if this column exists, since a failed Get would end the
  // export.
  for (const Column& column : columns) has_count = has_count || column.field->name == store::kSongCountField;
  const facilities::Result<LibXlsxWriter>& library = OpenXlsxWriter();
  if (!library.ok()) return library.status();
  // Created last, so that a failure to read the order or load the library leaves no workbook to
  // close.
  XlsxWriter writer(library.value(), path);
  if (!writer.started())
    return Status::IoError("the spreadsheet could not be started (no room for its temporary files?)");
  return writer.Write(table, columns, *records, has_count);
}

}  // namespace exchange
