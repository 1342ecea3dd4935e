# Fuzz targets: one function registers a target in every build tree.
#
#   kestrova_add_fuzz_target(<name> SOURCES <files> LIBRARIES <targets> CORPUS <seed dir>
#                            [SMOKE_RUNS <n>] [ENGINE_ARGS <flags>])
#
# The sources define LLVMFuzzerTestOneInput and link the same libraries as the
# program they test, so the fuzz build follows the library graph by itself.
#
# An ordinary tree builds <name>_smoke: the target run over its seeds and
# SMOKE_RUNS random mutations of them without the engine (test <name>_smoke).
#
# The fuzz tree (KESTROVA_FUZZ=ON, preset "fuzz", build/fuzz) compiles every
# source with AddressSanitizer, UBSan and clang's libFuzzer coverage
# (-fsanitize=fuzzer-no-link) and links <name> with the libFuzzer engine
# (-fsanitize=fuzzer). Test <name> (label "fuzz") runs the engine for
# KESTROVA_FUZZ_SECONDS on the seeds (`make fuzz FUZZ_SECONDS=<n>` sets it;
# CI's short run takes the default); what it learns goes into
# build/fuzz/.../<name>_corpus, crash inputs beside it. Target kestrova_fuzz
# builds every fuzz target.

set(KESTROVA_FUZZ_SECONDS 20 CACHE STRING "Seconds each fuzz target runs as a test of the fuzz tree")

set(KESTROVA_FUZZ_SMOKE_MAIN ${PROJECT_SOURCE_DIR}/tests/support/fuzz/smoke_main.cpp)

if(KESTROVA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "The fuzz build needs clang's libFuzzer")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
  add_custom_target(kestrova_fuzz)
endif()

function(kestrova_add_fuzz_target name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "CORPUS;SMOKE_RUNS" "SOURCES;LIBRARIES;ENGINE_ARGS")
  if(NOT arg_SOURCES OR NOT arg_CORPUS)
    message(FATAL_ERROR "kestrova_add_fuzz_target(${name}): SOURCES and CORPUS are required")
  endif()
  if(NOT IS_ABSOLUTE "${arg_CORPUS}")
    set(arg_CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/${arg_CORPUS})
  endif()
  if(NOT arg_SMOKE_RUNS)
    set(arg_SMOKE_RUNS 20000)
  endif()

  if(KESTROVA_FUZZ)
    add_executable(${name} ${arg_SOURCES})
    target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} kestrova_warnings)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    add_dependencies(kestrova_fuzz ${name})
    set(learned ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
    file(MAKE_DIRECTORY ${learned})
    add_test(NAME ${name}
      COMMAND ${name} -max_total_time=${KESTROVA_FUZZ_SECONDS} -timeout=10 -print_final_stats=1
              -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/${name}- ${arg_ENGINE_ARGS} ${learned} ${arg_CORPUS})
    math(EXPR limit "${KESTROVA_FUZZ_SECONDS} + 120")
    set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT ${limit})
  else()
    add_executable(${name}_smoke ${KESTROVA_FUZZ_SMOKE_MAIN} ${arg_SOURCES})
    target_link_libraries(${name}_smoke PRIVATE ${arg_LIBRARIES} kestrova_warnings)
    add_test(NAME ${name}_smoke COMMAND ${name}_smoke ${arg_CORPUS} ${arg_SMOKE_RUNS})
  endif()
endfunction()
