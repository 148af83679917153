# The JUCE modules are compiled once into two static libraries:
#   morlaine_juce_base - the modules without any user interface (core, events, data structures,
#                        cryptography, audio basics, audio devices). The layers below the user
#                        interface link only this one, and its include folder holds only these
#                        modules, so a GUI include there fails to compile.
#   morlaine_juce_gui  - graphics and gui_basics, on top of the base library.
# Every module is compiled exactly once, with one set of JUCE definitions (morlaine_juce_config).

find_package(JUCE CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(MORLAINE_SYSDEPS REQUIRED IMPORTED_TARGET libpng libjpeg zlib libcurl alsa)
if(NOT MORLAINE_FUZZ)
    pkg_check_modules(MORLAINE_GUIDEPS REQUIRED IMPORTED_TARGET freetype2 fontconfig x11 xext xrandr xinerama xcursor)
endif()

set(MORLAINE_JUCE_MODULES_DIR "/usr/share/juce/modules" CACHE PATH "Folder holding the JUCE modules")
set(MORLAINE_JUCE_BASE_MODULES juce_core juce_events juce_data_structures juce_cryptography
                               juce_audio_basics juce_audio_devices)
set(MORLAINE_JUCE_GUI_MODULES juce_graphics juce_gui_basics)

add_library(morlaine_juce_config INTERFACE)
target_compile_definitions(morlaine_juce_config INTERFACE
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_STANDALONE_APPLICATION=1
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_LOG_ASSERTIONS=1
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_ALSA=1
    JUCE_JACK=0
    LINUX=1
    $<IF:$<CONFIG:Debug>,DEBUG=1 _DEBUG=1,NDEBUG=1 _NDEBUG=1>)
# Only the base modules are announced to everything; the GUI modules are announced by the GUI
# library to its own users (juce_audio_devices.h includes juce_graphics when it is announced).
foreach(module IN LISTS MORLAINE_JUCE_BASE_MODULES)
    target_compile_definitions(morlaine_juce_config INTERFACE JUCE_MODULE_AVAILABLE_${module}=1)
endforeach()

function(_morlaine_juce_sources out_var)
    set(sources)
    foreach(module IN LISTS ARGN)
        file(GLOB module_sources "${MORLAINE_JUCE_MODULES_DIR}/${module}/${module}*.cpp")
        list(APPEND sources ${module_sources})
    endforeach()
    set(${out_var} ${sources} PARENT_SCOPE)
endfunction()

# The base library's public include folder: links to the non-GUI modules only.
set(_base_include "${CMAKE_BINARY_DIR}/juce_base_modules")
file(MAKE_DIRECTORY "${_base_include}")
foreach(module IN LISTS MORLAINE_JUCE_BASE_MODULES)
    if(NOT EXISTS "${_base_include}/${module}")
        file(CREATE_LINK "${MORLAINE_JUCE_MODULES_DIR}/${module}" "${_base_include}/${module}" SYMBOLIC)
    endif()
endforeach()

_morlaine_juce_sources(_base_sources ${MORLAINE_JUCE_BASE_MODULES})
add_library(morlaine_juce_base STATIC ${_base_sources})
target_include_directories(morlaine_juce_base PRIVATE "${MORLAINE_JUCE_MODULES_DIR}")
target_include_directories(morlaine_juce_base SYSTEM INTERFACE "${_base_include}")
target_link_libraries(morlaine_juce_base PUBLIC morlaine_juce_config PkgConfig::MORLAINE_SYSDEPS
                      Threads::Threads ${CMAKE_DL_LIBS} rt)
set_target_properties(morlaine_juce_base PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_compile_options(morlaine_juce_base PRIVATE -w ${MORLAINE_JUCE_SANITIZE_OPTIONS})

# The fuzz tree builds only what lies below the user interface.
if(MORLAINE_FUZZ)
    return()
endif()

_morlaine_juce_sources(_gui_sources ${MORLAINE_JUCE_GUI_MODULES})
add_library(morlaine_juce_gui STATIC ${_gui_sources})
target_include_directories(morlaine_juce_gui SYSTEM PUBLIC "${MORLAINE_JUCE_MODULES_DIR}")
target_link_libraries(morlaine_juce_gui PUBLIC morlaine_juce_base PkgConfig::MORLAINE_GUIDEPS)
foreach(module IN LISTS MORLAINE_JUCE_GUI_MODULES)
    target_compile_definitions(morlaine_juce_gui PUBLIC JUCE_MODULE_AVAILABLE_${module}=1)
endforeach()
set_target_properties(morlaine_juce_gui PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_compile_options(morlaine_juce_gui PRIVATE -w ${MORLAINE_JUCE_SANITIZE_OPTIONS})
