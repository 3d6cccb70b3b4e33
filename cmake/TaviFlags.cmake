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
