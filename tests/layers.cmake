# The layering check refuses an upward include: for each library, a source
# that includes one of its own headers builds against it, and the same
# source with a header of a library it does not link (one above it) fails
# for want of that header. The probes are built by the tests, not by the
# default build.
function(discotel_layer_probe lib own foreign)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/layer_probes/${lib})
  file(CONFIGURE OUTPUT ${dir}/own.cpp CONTENT "#include \"${own}\"\n")
  file(CONFIGURE OUTPUT ${dir}/above.cpp CONTENT "#include \"${own}\"\n#include \"${foreign}\"\n")
  add_library(layer_probe_${lib}_own OBJECT EXCLUDE_FROM_ALL ${dir}/own.cpp)
  target_link_libraries(layer_probe_${lib}_own PRIVATE ${lib})
  add_library(layer_probe_${lib}_above OBJECT EXCLUDE_FROM_ALL ${dir}/above.cpp)
  target_link_libraries(layer_probe_${lib}_above PRIVATE ${lib})
  add_test(NAME layers.${lib}.sees_its_own
    COMMAND ${CMAKE_COMMAND} --build ${PROJECT_BINARY_DIR} --target layer_probe_${lib}_own)
  add_test(NAME layers.${lib}.refuses_${foreign}
    COMMAND ${CMAKE_COMMAND} --build ${PROJECT_BINARY_DIR} --target layer_probe_${lib}_above)
  string(REPLACE "." "\\." foreign_re "${foreign}")
  # Passes only when the build failed on the planted include itself.
  set_tests_properties(layers.${lib}.refuses_${foreign} PROPERTIES
    PASS_REGULAR_EXPRESSION "${foreign_re}: No such file or directory")
  # One build at a time in this tree.
  set_tests_properties(layers.${lib}.sees_its_own layers.${lib}.refuses_${foreign} PROPERTIES
    LABELS layers RESOURCE_LOCK build_tree TIMEOUT 300)
endfunction()

discotel_layer_probe(facilities facilities/status.h toolkit/console.h)
discotel_layer_probe(toolkit toolkit/console.h store/table.h)
discotel_layer_probe(table_format store/format/table_header.h store/table.h)
discotel_layer_probe(archive store/archive/archive.h store/table.h)
discotel_layer_probe(store store/table.h toolkit/console.h)
discotel_layer_probe(ui ui/menu.h records/add.h)
discotel_layer_probe(records records/add.h output/report.h)
discotel_layer_probe(output output/report.h app/discotel.h)
discotel_layer_probe(utils utils/sort.h records/add.h)
discotel_layer_probe(exchange exchange/import.h app/discotel.h)
discotel_layer_probe(history store/history/generations.h toolkit/console.h)
