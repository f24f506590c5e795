# Settings shared by every target: language level, warnings, sanitizers.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

set(STONEHAVEN_SANITIZE "" CACHE STRING "Sanitizers to build with, e.g. address,undefined")
if(STONEHAVEN_SANITIZE)
  add_compile_options(-fsanitize=${STONEHAVEN_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${STONEHAVEN_SANITIZE})
endif()

# Warnings are errors in every preset; a plain configure only warns.
option(STONEHAVEN_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)

function(stonehaven_settings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor)
  if(STONEHAVEN_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Qt targets: every conversion between bytes and QString is written out. No
# lower-case Qt keywords (signals, slots, emit): the library's names stay free
# of Qt's macros, and Qt code says Q_SIGNALS, Q_SLOTS and Q_EMIT.
function(stonehaven_qt_settings target)
  stonehaven_settings(${target})
  target_compile_definitions(${target} PRIVATE QT_NO_KEYWORDS
    QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_CAST_FROM_BYTEARRAY
    QT_DISABLE_DEPRECATED_UP_TO=0x060400)
endfunction()
