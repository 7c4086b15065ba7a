include(${CMAKE_CURRENT_LIST_DIR}/hardening.cmake)

# discotel_stage_folder(TARGET SCOPE FOLDER)
#
# The layers are kept by the include paths: no target sees the source root.
# Each library's folder is linked into a stage of its own under the build
# tree, at the same path it has in the sources, and that stage is the
# library's include path; a library sees its own headers and those of the
# libraries it links, so an include from a higher layer (or from a sibling
# it does not link) fails to compile.
function(discotel_stage_folder target scope folder)
  set(stage ${PROJECT_BINARY_DIR}/layers/${target})
  get_filename_component(parent ${stage}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${stage}/${folder} SYMBOLIC)
  target_include_directories(${target} ${scope} ${stage})
endfunction()

# discotel_folder(NAME [SUBDIRS dir...] DEPS lib...)
#
# Every source folder is one static library named after it. Its sources are
# the folder's *.cpp files (and those of the listed SUBDIRS); files ending in
# _test.cpp are its unit tests and go into one test program, NAME_tests,
# whose cases CTest discovers one by one.
function(discotel_folder name)
  cmake_parse_arguments(ARG "" "" "SUBDIRS;DEPS;TEST_DEPS" ${ARGN})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(dirs ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(sub IN LISTS ARG_SUBDIRS)
    list(APPEND dirs ${CMAKE_CURRENT_SOURCE_DIR}/${sub})
  endforeach()
  set(sources)
  set(tests)
  foreach(dir IN LISTS dirs)
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp)
    foreach(f IN LISTS found)
      if(f MATCHES "_test\\.cpp$")
        list(APPEND tests ${f})
      else()
        list(APPEND sources ${f})
      endif()
    endforeach()
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    discotel_fortify(${name})
    discotel_stage_folder(${name} PUBLIC ${folder})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    # A folder whose routines are not written yet.
    add_library(${name} INTERFACE)
    discotel_stage_folder(${name} INTERFACE ${folder})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
  if(DISCOTEL_TESTS AND tests)
    add_executable(${name}_tests ${tests})
    target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${name}_tests PRIVATE
      DISCOTEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      DISCOTEL_BINARY_DIR="${PROJECT_BINARY_DIR}")
    if(DISCOTEL_REQUIRE_TEST_TOOLS)
      # A test whose outside tool is missing fails instead of skipping.
      target_compile_definitions(${name}_tests PRIVATE DISCOTEL_REQUIRE_TEST_TOOLS)
    endif()
    gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)
  endif()
endfunction()
