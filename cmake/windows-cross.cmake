# The Windows build made on Linux: its tests run under Wine, and the
# header-only libraries come from the host's Debian packages.

# Wine with a prefix of its own in the build folder and without its debug
# chatter. ctest and gtest_discover_tests run every test program through it.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(STONEHAVEN_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
  if(STONEHAVEN_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR
        env WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix WINEDEBUG=-all ${STONEHAVEN_WINE})
  endif()
endif()

# CLI11 and nlohmann-json are header-only: their Debian headers are copied into
# the build folder so that the cross compiler sees those two and nothing else
# of the host's /usr/include.
set(STONEHAVEN_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
foreach(folder CLI nlohmann)
  if(NOT EXISTS /usr/include/${folder})
    message(FATAL_ERROR "/usr/include/${folder} is missing: install libcli11-dev and nlohmann-json3-dev")
  endif()
  file(COPY /usr/include/${folder} DESTINATION ${STONEHAVEN_HOST_HEADERS})
endforeach()
add_library(stonehaven_host_cli11 INTERFACE)
target_include_directories(stonehaven_host_cli11 SYSTEM INTERFACE ${STONEHAVEN_HOST_HEADERS})
add_library(CLI11::CLI11 ALIAS stonehaven_host_cli11)
add_library(stonehaven_host_json INTERFACE)
target_include_directories(stonehaven_host_json SYSTEM INTERFACE ${STONEHAVEN_HOST_HEADERS})
add_library(nlohmann_json::nlohmann_json ALIAS stonehaven_host_json)

# GoogleTest built from Debian's sources for this target.
set(STONEHAVEN_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources, built for the target")

# MinGW's GCC 12 at -O3 warns about its own libstdc++ code, inlined from
# std::string concatenation and from comparing vectors (GCC bugs 105329 and
# 105651): those three warnings, and only for this build, are off.
add_compile_options(-Wno-restrict -Wno-stringop-overflow -Wno-stringop-overread)
