# The bridge is generated from bridge_calls.table by generate_bridge.py at
# build time; the generated sources join kestrova_app_core and their folder
# is on its include path ("generated_bridge/kestrova_impl.h").
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(KESTROVA_PYTHON ${Python3_EXECUTABLE} CACHE INTERNAL "")
set(KESTROVA_BRIDGE_TABLE ${CMAKE_CURRENT_LIST_DIR}/bridge_calls.table CACHE INTERNAL "")
set(KESTROVA_BRIDGE_GENERATOR ${CMAKE_CURRENT_LIST_DIR}/generate_bridge.py CACHE INTERNAL "")
set(_bridge_out ${CMAKE_CURRENT_BINARY_DIR}/generated/generated_bridge)
set(_bridge_families options peers application platform session session_options session_control session_input files cm)
set(_bridge_outputs ${_bridge_out}/kestrova_impl.h ${_bridge_out}/wire_table.cpp)
foreach(family IN LISTS _bridge_families)
  list(APPEND _bridge_outputs ${_bridge_out}/kestrova_impl_${family}.cpp)
endforeach()

add_custom_command(
  OUTPUT ${_bridge_outputs}
  COMMAND ${KESTROVA_PYTHON} ${KESTROVA_BRIDGE_GENERATOR} ${KESTROVA_BRIDGE_TABLE} --app ${_bridge_out}
  DEPENDS ${KESTROVA_BRIDGE_GENERATOR} ${KESTROVA_BRIDGE_TABLE}
  COMMENT "Generating the App bridge from bridge_calls.table"
  VERBATIM)

target_sources(kestrova_app_core PRIVATE ${_bridge_outputs})
target_include_directories(kestrova_app_core PUBLIC ${CMAKE_CURRENT_BINARY_DIR}/generated)
target_link_libraries(kestrova_app_core PRIVATE zun_common)
