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

# tavi_recorder_clip(OUTPUT file TARGET name VIDEO_RATE 6M MAX_RATE 9M [SECONDS 3]): a custom
# target that makes, with ffmpeg, a short transport stream laid out like the recorder's own
# (720x480 MPEG-2, MP2 audio at 48 kHz, program 1, video 0x21 carrying the PCR, audio 0x31).
function(tavi_recorder_clip)
  cmake_parse_arguments(C "" "OUTPUT;TARGET;VIDEO_RATE;MAX_RATE;SECONDS" "" ${ARGN})
  if(NOT C_SECONDS)
    set(C_SECONDS 3)
  endif()
  find_program(TAVI_FFMPEG ffmpeg REQUIRED)
  add_custom_command(
      OUTPUT ${C_OUTPUT}
      COMMAND ${TAVI_FFMPEG} -v error -y
              -f lavfi -i testsrc2=size=720x480:rate=30000/1001
              -f lavfi -i sine=frequency=440:sample_rate=48000
              -t ${C_SECONDS} -map 0:v -map 1:a
              -c:v mpeg2video -threads 1 -pix_fmt yuv420p -b:v ${C_VIDEO_RATE} -maxrate ${C_MAX_RATE}
              -bufsize 1835k -g 15
              -c:a mp2 -b:a 192k -ar 48000
              -f mpegts -mpegts_service_id 1 -mpegts_pmt_start_pid 0x20 -streamid 0:0x21
              -streamid 1:0x31 -pcr_period 30 ${C_OUTPUT}
      COMMENT "Making ${C_OUTPUT}")
  add_custom_target(${C_TARGET} DEPENDS ${C_OUTPUT})
endfunction()
