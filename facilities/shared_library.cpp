#include "facilities/shared_library.h"

#include <dlfcn.h>

#include <string>

namespace facilities {

Status OpenSharedLibrary(const SharedLibraryName& library, std::initializer_list<LibraryFunction> functions) {
  // Bound at once, as the program itself is (-z now): a library that lacks
  // something fails here, not halfway through the feature. It is never
  // closed; a second open of the same library only counts it.
  void* handle = dlopen(library.soname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = dlerror();
    return Status::IoError(std::string("could not open the library ") + library.soname + " for " +
                           library.feature + " (" + (reason ? reason : "no reason given") +
                           "); install the package " + library.package);
  }
  for (const LibraryFunction& function : functions) {
    dlerror();
    void* address = dlsym(handle, function.symbol);
    if (address == nullptr) {
      // Taken before dlclose, which frees the text dlerror gave.
      const char* error = dlerror();
      const std::string reason = error ? error : "no reason given";
      dlclose(handle);
      return Status::IoError(std::string("the library ") + library.soname + " lacks " + function.symbol +
                             ", needed for " + library.feature + " (" + reason + "); install a newer " +
                             library.package);
    }
    function.store(function.slot, address);
  }
  return Status::Ok();
}

}  // namespace facilities
