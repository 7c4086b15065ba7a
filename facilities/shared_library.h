// Libraries that one feature alone needs (HTTP and the disc ID for the web
// lookups, the spreadsheet writer for the xlsx export) are opened when that
// feature first runs, not when the program starts: linked, they and the
// libraries they link (some forty objects) would be loaded and relocated by
// every run, which costs more than most subcommands' own work.
//
// A feature names its library by SONAME, with the package that installs it,
// and gives a table of the functions it calls; the table is filled once, and
// the library stays open until the process ends.
#pragma once

#include <initializer_list>

#include "facilities/status.h"

namespace facilities {

struct SharedLibraryName {
  const char* soname;   // "libcurl.so.4"
  const char* package;  // the Debian package that installs it: "libcurl4"
  const char* feature;  // what needs it, for messages: "the web lookups"
};

// One entry of a library's table of functions: the symbol's name, and the
// pointer its address goes into.
struct LibraryFunction {
  const char* symbol;
  void* slot;
  void (*store)(void* slot, void* address);
};

// The entry for `symbol`, whose address goes into `slot` (a pointer of the
// function's own type, declared as decltype(&function) from the library's
// header).
template <typename Function>
LibraryFunction LibraryEntry(const char* symbol, Function*& slot) {
  return {symbol, &slot, [](void* to, void* address) {
            *static_cast<Function**>(to) = reinterpret_cast<Function*>(address);
          }};
}

// Opens `library` and fills every entry of `functions`. IoError when the
// library is not installed or lacks a function: the message names the
// library, the feature and the package to install.
Status OpenSharedLibrary(const SharedLibraryName& library, std::initializer_list<LibraryFunction> functions);

}  // namespace facilities
