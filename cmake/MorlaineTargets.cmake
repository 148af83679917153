# Helpers shared by every folder of the project.

add_library(morlaine_warnings INTERFACE)
# Text from outside can never become a format: format warnings are errors.
target_compile_options(morlaine_warnings INTERFACE -Wall -Wextra -Wno-unused-parameter -Wformat
                       -Wformat-security -Werror=format -Werror=format-security)

# morlaine_layer (NAME [GUI] [DEPENDS targets...] [EXCLUDE files...])
# One static library from the .cpp files of the calling folder (not its sub-folders).
# Layers below the user interface link the base JUCE library only; GUI layers pass GUI.
function(morlaine_layer name)
    cmake_parse_arguments(ARG "GUI" "" "DEPENDS;EXCLUDE;SOURCES" ${ARGN})
    if(ARG_SOURCES)
        set(sources ${ARG_SOURCES})
    else()
        file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    endif()
    foreach(excluded IN LISTS ARG_EXCLUDE)
        list(REMOVE_ITEM sources "${CMAKE_CURRENT_SOURCE_DIR}/${excluded}")
    endforeach()
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
    if(ARG_GUI)
        target_link_libraries(${name} PUBLIC morlaine_juce_gui)
    else()
        target_link_libraries(${name} PUBLIC morlaine_juce_base)
    endif()
    target_link_libraries(${name} PUBLIC ${ARG_DEPENDS} PRIVATE morlaine_warnings)
endfunction()

# morlaine_test (TARGET [GUI] [LABELS labels...] [SOURCES files...] [DEPENDS targets...])
# A GoogleTest program whose cases CTest discovers one by one. The shared test main fails a
# test on any JUCE assertion and points HOME and XDG_CONFIG_HOME at a fresh temporary folder.
# A GUI test program runs (and is listed) on a virtual X server of its own, started for each run,
# so tests that run in parallel never see each other's windows, pointer or keyboard focus.
function(morlaine_use_own_x_server target)
    set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR
        "${PROJECT_SOURCE_DIR}/tests/support/x/run-on-own-x-server.sh")
endfunction()

# SERIAL: the program's tests run while no other test runs (for tests that start whole application
# processes, which a full parallel run of sanitizer builds would starve of the processor).
function(morlaine_test target)
    cmake_parse_arguments(ARG "GUI;SERIAL" "" "LABELS;SOURCES;DEPENDS" ${ARGN})
    if(NOT ARG_SOURCES)
        file(GLOB ARG_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    endif()
    add_executable(${target} ${ARG_SOURCES})
    if(ARG_GUI)
        target_link_libraries(${target} PRIVATE morlaine_test_main_gui)
        morlaine_use_own_x_server(${target})
    else()
        target_link_libraries(${target} PRIVATE morlaine_test_main)
    endif()
    target_link_libraries(${target} PRIVATE ${ARG_DEPENDS} morlaine_warnings GTest::gtest GTest::gmock)
    set(labels ${ARG_LABELS})
    if(ARG_GUI)
        list(APPEND labels gui)
    else()
        list(APPEND labels core)
    endif()
    set(serial FALSE)
    if(ARG_SERIAL)
        set(serial TRUE)
    endif()
    # The discovered cases get their properties from a script that CTest reads after the list of
    # cases: through gtest_discover_tests' own PROPERTIES a list of labels is flattened, and its
    # second label then swallows TIMEOUT and RUN_SERIAL, so serial cases ran beside the others.
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60)
    set(properties_script "${CMAKE_CURRENT_BINARY_DIR}/${target}_properties.cmake")
    file(WRITE "${properties_script}"
         "if(DEFINED ${target}_TESTS)\n"
         "  set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${labels}\"\n"
         "                       TIMEOUT 300 RUN_SERIAL ${serial})\n"
         "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${properties_script}")
endfunction()
