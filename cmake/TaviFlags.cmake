# One interface target carries the warnings and sanitizer flags; every target links it.
add_library(tavi_flags INTERFACE)
target_compile_features(tavi_flags INTERFACE cxx_std_20)
target_compile_options(tavi_flags INTERFACE
    $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Wold-style-cast -Wsuggest-override>)
if(TAVI_SANITIZE)
  target_compile_options(tavi_flags INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                              -fno-sanitize-recover=undefined)
  target_compile_definitions(tavi_flags INTERFACE _GLIBCXX_ASSERTIONS)
  target_link_options(tavi_flags INTERFACE -fsanitize=address,undefined)
endif()

# Flags for libFuzzer targets: the fuzzer runtime plus the sanitizers above.
add_library(tavi_fuzz_flags INTERFACE)
target_compile_options(tavi_fuzz_flags INTERFACE -fsanitize=fuzzer)
target_link_options(tavi_fuzz_flags INTERFACE -fsanitize=fuzzer)

# tavi_add_test(name SOURCES ... LIBS ...): one GoogleTest executable registered with CTest.
function(tavi_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE tavi_flags GTest::gtest GTest::gtest_main ${T_LIBS})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# tavi_add_fuzzer(name SOURCES ... LIBS ... [CORPUS dir] [SECONDS n]): built only with TAVI_FUZZ;
# the test runs the fuzzer briefly so that every test run exercises it.
function(tavi_add_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS;SECONDS" "SOURCES;LIBS" ${ARGN})
  if(NOT TAVI_FUZZ)
    return()
  endif()
  if(NOT F_SECONDS)
    set(F_SECONDS 20)
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE tavi_flags tavi_fuzz_flags ${F_LIBS})
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
  set(seeds "")
  if(F_CORPUS)
    set(seeds ${F_CORPUS})
  endif()
  add_test(NAME ${name}
           COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
                   ${CMAKE_SOURCE_DIR}/scripts/run-fuzzer $<TARGET_FILE:${name}> ${work} ${F_SECONDS} ${seeds})
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 300)
endfunction()
