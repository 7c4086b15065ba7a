#include "exchange/csv.h"

#include <csv.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace exchange {

namespace {

struct Reader {
  const std::function<bool(const CsvRow&)>* row = nullptr;
  std::vector<std::string> fields;
  size_t used = 0;   // fields of the row being read
  size_t line = 0;   // the line being fed
  size_t start = 0;  // where the row being read began; 0 before it has
  bool stopped = false;
};

void OnField(void* data, size_t length, void* context) {
  Reader& r = *static_cast<Reader*>(context);
  if (r.used == r.fields.size()) r.fields.emplace_back();
  r.fields[r.used++].assign(static_cast<const char*>(data), length);
}

void OnRowEnd(int, void* context) {
  Reader& r = *static_cast<Reader*>(context);
  if (!r.stopped) {
    CsvRow row{r.start != 0 ? r.start : r.line, std::span<const std::string>(r.fields.data(), r.used)};
    if (!(*r.row)(row)) r.stopped = true;
  }
  r.used = 0;
  r.start = 0;
}

// Where the line that begins at `at` ends: past its LF, its CR LF or a CR
// alone, or at the end of the text. A LF is sought first, the common case
// read at the speed of memchr; a lone CR can only lie before it.
size_t NextLine(std::string_view text, size_t at) {
  const char* const begin = text.data();
  const void* lf = std::memchr(begin + at, '\n', text.size() - at);
  const size_t next =
      lf == nullptr ? text.size() : static_cast<size_t>(static_cast<const char*>(lf) - begin) + 1;
  const void* cr = std::memchr(begin + at, '\r', next - at);
  if (cr == nullptr) return next;
  const size_t after = static_cast<size_t>(static_cast<const char*>(cr) - begin) + 1;
  return after < text.size() && text[after] == '\n' ? after + 1 : after;
}

// Blanks belong to the field (libcsv trims them unless told otherwise).
int NoSpace(unsigned char) { return 0; }

}  // namespace

facilities::Status ReadCsv(std::string_view text, const std::function<bool(const CsvRow&)>& row,
                           size_t* failed_line, size_t* lines) {
  csv_parser parser;
  if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI) != 0) {
    return facilities::Status::IoError("the CSV reader could not start");
  }
  csv_set_space_func(&parser, NoSpace);
  Reader reader;
  reader.row = &row;
  facilities::Status status;
  // Fed a line at a time, so that every row knows the line it began on.
  size_t at = 0;
  while (at < text.size() && !reader.stopped) {
    const size_t next = NextLine(text, at);
    std::string_view line = text.substr(at, next - at);
    ++reader.line;
    if (reader.start == 0 && line != "\n" && line != "\r\n" && line != "\r") reader.start = reader.line;
    if (csv_parse(&parser, line.data(), line.size(), OnField, OnRowEnd, &reader) != line.size()) {
      status = facilities::Status::InvalidInput(
          "the CSV is malformed: a quote inside a field that is not quoted, or after a closing quote");
      if (failed_line != nullptr) *failed_line = reader.line;
      break;
    }
    at = next;
  }
  if (status.ok() && !reader.stopped && csv_fini(&parser, OnField, OnRowEnd, &reader) != 0) {
    status = facilities::Status::InvalidInput("a quoted field is never closed");
    if (failed_line != nullptr) *failed_line = reader.start;
  }
  csv_free(&parser);
  if (lines != nullptr) *lines = reader.line;
  return status;
}

size_t LineAt(std::string_view text, size_t offset) {
  size_t line = 1;
  for (size_t at = 0; (at = NextLine(text, at)) <= offset && at < text.size();) ++line;
  return line;
}

size_t FirstRowEnd(std::string_view text) {
  size_t at = text.find_first_not_of("\r\n");
  if (at == std::string_view::npos) return std::string_view::npos;
  bool quoted = false;
  for (; at < text.size(); ++at) {
    if (text[at] == '"') quoted = !quoted;
    if (quoted || (text[at] != '\n' && text[at] != '\r')) continue;
    if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ++at;
    return at + 1;
  }
  return std::string_view::npos;
}

std::vector<std::string_view> SplitCsvLines(std::string_view text, size_t parts) {
  std::vector<std::string_view> pieces;
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  // Past the first line end at or after `from` that is outside quotes,
  // given whether `from` is inside them; the end of the text if none is.
  auto next_row = [end](const char* from, bool quoted) {
    for (const char* at = from; at < end; ++at) {
      if (*at == '"') quoted = !quoted;
      if (*at == '\n' && !quoted) return at + 1;
    }
    return end;
  };
  // Whether an odd number of quotes lies in [from, to).
  auto odd_quotes = [](const char* from, const char* to) {
    bool odd = false;
    while (const void* quote = std::memchr(from, '"', static_cast<size_t>(to - from))) {
      odd = !odd;
      from = static_cast<const char*>(quote) + 1;
    }
    return odd;
  };
  const char* cut = next_row(begin, false);
  pieces.emplace_back(begin, static_cast<size_t>(cut - begin));
  parts = std::max<size_t>(parts, 1);
  const size_t step = std::max<size_t>(static_cast<size_t>(end - cut) / parts, 1);
  while (cut < end) {
    const char* aim =
        pieces.size() == parts ? end : cut + std::min<size_t>(step, static_cast<size_t>(end - cut));
    const char* next = aim == end ? end : next_row(aim, odd_quotes(cut, aim));
    pieces.emplace_back(cut, static_cast<size_t>(next - cut));
    cut = next;
  }
  return pieces;
}

size_t WholeRowsLength(std::string_view text) {
  size_t whole = 0;
  bool quoted = false;
  for (size_t at = 0; at < text.size(); ++at) {
    const char ch = text[at];
    if (ch == '"')
      quoted = !quoted;
    else if (ch == '\n' && !quoted)
      whole = at + 1;
  }
  return whole;
}

size_t CountRowEnds(std::string_view text) {
  size_t ends = 0;
  bool quoted = false;
  for (const char ch : text) {
    if (ch == '"')
      quoted = !quoted;
    else if (ch == '\n' && !quoted)
      ++ends;
  }
  return ends;
}

void AppendCsvField(std::string& out, std::string_view field) {
  bool plain = true;
  for (char ch : field) {
    if (ch == ',' || ch == '"' || ch == '\r' || ch == '\n') {
      plain = false;
      break;
    }
  }
  if (plain) {
    out.append(field);
    return;
  }
  std::string quoted(field.size() * 2 + 2, '\0');
  quoted.resize(csv_write(quoted.data(), quoted.size(), field.data(), field.size()));
  out.append(quoted);
}

}  // namespace exchange
