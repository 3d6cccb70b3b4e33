# tavi_add_test(name SOURCES ... LIBS ...): one GoogleTest executable registered with CTest.
function(tavi_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  if(T_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tavi_add_test(${name}): unknown arguments ${T_UNPARSED_ARGUMENTS}")
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE tavi_flags GTest::gtest GTest::gtest_main ${T_LIBS})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# tavi_add_fuzzer(name SOURCES ... LIBS ... [INCLUDES dir...] [DEPENDS target...] [CORPUS dir]
# [SECONDS n]): built only with TAVI_FUZZ; the test runs the fuzzer briefly so that every test
# run exercises it, on a corpus seeded from CORPUS (which the DEPENDS targets may make).
function(tavi_add_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS;SECONDS" "SOURCES;LIBS;INCLUDES;DEPENDS" ${ARGN})
  if(F_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tavi_add_fuzzer(${name}): unknown arguments ${F_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT TAVI_FUZZ)
    return()
  endif()
  if(NOT F_SECONDS)
    set(F_SECONDS 20)
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE tavi_flags tavi_fuzz_flags ${F_LIBS})
  target_include_directories(${name} PRIVATE ${F_INCLUDES})
  if(F_DEPENDS)
    add_dependencies(${name} ${F_DEPENDS})
  endif()
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
  add_test(NAME ${name}
           COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
                   ${PROJECT_SOURCE_DIR}/scripts/run-fuzzer $<TARGET_FILE:${name}> ${work} ${F_SECONDS}
                   ${F_CORPUS})
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 300)
endfunction()

# tavi_recorder_clip(OUTPUT file [PROGRAM_STREAM file] [HEADER_WRAP file] [TARGET name]
# [OPTIONS option...]): the build makes OUTPUT, a clip like the recorder's recordings, with
# scripts/make-test-clip and its OPTIONS (see the script), and with it the program-stream copy
# and the copy behind a 256-byte header when they are named. TARGET names a custom target that
# makes them; without it, a target of the calling folder must depend on the files.
function(tavi_recorder_clip)
  cmake_parse_arguments(C "" "OUTPUT;PROGRAM_STREAM;HEADER_WRAP;TARGET" "OPTIONS" ${ARGN})
  if(C_UNPARSED_ARGUMENTS OR NOT C_OUTPUT)
    message(FATAL_ERROR "tavi_recorder_clip: OUTPUT and OPTIONS expected, not ${C_UNPARSED_ARGUMENTS}")
  endif()
  find_program(TAVI_FFMPEG ffmpeg REQUIRED)
  set(script ${PROJECT_SOURCE_DIR}/scripts/make-test-clip)
  set(outputs ${C_OUTPUT})
  set(copies "")
  if(C_PROGRAM_STREAM)
    list(APPEND outputs ${C_PROGRAM_STREAM})
    list(APPEND copies --ps ${C_PROGRAM_STREAM})
  endif()
  if(C_HEADER_WRAP)
    list(APPEND outputs ${C_HEADER_WRAP})
    list(APPEND copies --m2t ${C_HEADER_WRAP})
  endif()
  cmake_path(GET C_OUTPUT FILENAME name)
  add_custom_command(
      OUTPUT ${outputs}
      COMMAND ${script} ${C_OPTIONS} ${copies} ${C_OUTPUT}
      DEPENDS ${script}
      COMMENT "Making the test clip ${name}"
      VERBATIM)
  if(C_TARGET)
    add_custom_target(${C_TARGET} DEPENDS ${outputs})
  endif()
endfunction()
