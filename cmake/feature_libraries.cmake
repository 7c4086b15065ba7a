# The libraries that one feature alone needs are not linked: the program
# opens them by SONAME when the feature runs (facilities/shared_library.h),
# so that a run that does not use them does not load them. The build takes
# only their headers; the library the headers come with must have the SONAME
# the program opens, or the two would not agree on the functions' types.
#
# discotel_feature_library(PREFIX HEADER NAME SONAME PACKAGE MINIMUM)
#   sets PREFIX_INCLUDE_DIR (the headers' folder) and PREFIX_DEFINITIONS
#   (PREFIX_SONAME and PREFIX_PACKAGE for the sources), and adds
#   "PACKAGE (>= MINIMUM)" to DISCOTEL_FEATURE_DEPENDS, the Debian package's
#   dependencies that dpkg-shlibdeps cannot read from the program.
set(DISCOTEL_FEATURE_DEPENDS "")
set(DISCOTEL_FEATURE_SONAMES "")
macro(discotel_feature_library prefix header name soname package minimum)
  find_path(${prefix}_INCLUDE_DIR ${header} REQUIRED)
  find_library(${prefix}_DEVELOPMENT_LIBRARY ${name} REQUIRED)
  # The development link (libcurl.so) and the SONAME (libcurl.so.4) name the
  # same file when the headers are of the library the program opens.
  get_filename_component(${prefix}_folder ${${prefix}_DEVELOPMENT_LIBRARY} DIRECTORY)
  file(REAL_PATH ${${prefix}_DEVELOPMENT_LIBRARY} ${prefix}_development)
  if(EXISTS ${${prefix}_folder}/${soname})
    file(REAL_PATH ${${prefix}_folder}/${soname} ${prefix}_opened)
  endif()
  if(NOT ${prefix}_development STREQUAL "${${prefix}_opened}")
    message(FATAL_ERROR "${${prefix}_DEVELOPMENT_LIBRARY} is not ${soname}, which the program opens: "
                        "its headers are of another version (cmake/feature_libraries.cmake)")
  endif()
  set(${prefix}_DEFINITIONS ${prefix}_SONAME="${soname}" ${prefix}_PACKAGE="${package}")
  list(APPEND DISCOTEL_FEATURE_DEPENDS "${package} (>= ${minimum})")
  list(APPEND DISCOTEL_FEATURE_SONAMES ${soname})
endmacro()

# The web lookups: HTTP (CURLOPT_PROTOCOLS_STR came with 7.85.0) and the
# disc ID (discid_read_sparse with 0.5.0); the spreadsheet export.
discotel_feature_library(DISCOTEL_CURL curl/curl.h curl libcurl.so.4 libcurl4 7.85.0)
discotel_feature_library(DISCOTEL_DISCID discid/discid.h discid libdiscid.so.0 libdiscid0 0.5.0)
discotel_feature_library(DISCOTEL_XLSXWRITER xlsxwriter.h xlsxwriter libxlsxwriter.so.4 libxlsxwriter4 1.1.4)
string(REPLACE ";" ", " DISCOTEL_FEATURE_DEPENDS "${DISCOTEL_FEATURE_DEPENDS}")
# For the package's test, which checks that each belongs to a dependency.
set(DISCOTEL_FEATURE_SONAMES "${DISCOTEL_FEATURE_SONAMES}" CACHE INTERNAL "the SONAMEs the program opens")
