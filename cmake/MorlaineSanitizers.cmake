# Sanitizers apply to every target of the tree, the JUCE library included, so that
# instrumented and uninstrumented code never mix.
if(MORLAINE_FUZZ)
    # libFuzzer's coverage hooks everywhere, AddressSanitizer and UndefinedBehaviorSanitizer as in
    # the address tree; the fuzz targets link the fuzzer's main themselves.
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "MORLAINE_FUZZ needs clang (CC=clang CXX=clang++)")
    endif()
    if(NOT MORLAINE_SANITIZE STREQUAL "")
        message(FATAL_ERROR "MORLAINE_FUZZ brings its own sanitizers: leave MORLAINE_SANITIZE empty")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined -O1 -gline-tables-only)
    add_link_options(-fsanitize=address,undefined)
    set(MORLAINE_JUCE_SANITIZE_OPTIONS -fno-sanitize=undefined)
elseif(MORLAINE_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
    # The framework's own sources pass null to memcpy with a zero length in places (harmless, but
    # fatal under UBSan): they are checked for memory errors only, the project's code for both.
    set(MORLAINE_JUCE_SANITIZE_OPTIONS -fno-sanitize=undefined)
elseif(MORLAINE_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(NOT MORLAINE_SANITIZE STREQUAL "")
    message(FATAL_ERROR "MORLAINE_SANITIZE must be empty, 'address' or 'thread'")
endif()
