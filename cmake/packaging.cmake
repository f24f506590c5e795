# Installation and packages, included at the end of the top CMakeLists.txt.
#
# `cmake --install` lays out the programs, the editor's help file, icons,
# desktop entry and AppStream file, the manual pages and the bash completion in
# the standard places (GNUInstallDirs). The package target (cpack) makes
# stonehaven-text-editor_<version>_amd64.deb on Linux and, for the Windows
# build, a zip of stonehaven-text.exe, the README and the copyright note.

set(STONEHAVEN_PACKAGE stonehaven-text-editor)
include(GNUInstallDirs)
# The documentation goes under the package's name (GNUInstallDirs names it after the project).
set(STONEHAVEN_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${STONEHAVEN_PACKAGE})

# The release is the changelog's newest entry, which must be this version; its
# date dates the manual pages and the AppStream release.
set(changelog ${PROJECT_SOURCE_DIR}/res/package/changelog)
file(STRINGS ${changelog} changelog_lines)
list(GET changelog_lines 0 newest)
if(NOT newest MATCHES "^${STONEHAVEN_PACKAGE} \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "res/package/changelog: its newest entry is not version ${PROJECT_VERSION}: ${newest}")
endif()
list(FILTER changelog_lines INCLUDE REGEX "^ -- .*>  [A-Z][a-z][a-z], [0-9]+ [A-Z][a-z][a-z] [0-9]+ ")
list(GET changelog_lines 0 signature)
string(REGEX REPLACE "^ -- (.*)  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) .*$" "\\1;\\2;\\3;\\4"
       signature "${signature}")
list(GET signature 0 STONEHAVEN_MAINTAINER)
list(GET signature 1 day)
list(GET signature 2 month)
list(GET signature 3 year)
set(months Jan January Feb February Mar March Apr April May May Jun June
           Jul July Aug August Sep September Oct October Nov November Dec December)
list(FIND months ${month} index)
math(EXPR month_number "${index} / 2 + 1")
math(EXPR index "${index} + 1")
list(GET months ${index} month_name)
string(REGEX REPLACE "^([0-9])$" "0\\1" month_number ${month_number})
string(REGEX REPLACE "^([0-9])$" "0\\1" day ${day})
set(STONEHAVEN_RELEASE_DATE "${month_name} ${year}")
set(STONEHAVEN_RELEASE_ISO_DATE "${year}-${month_number}-${day}")

set(CPACK_PACKAGE_NAME ${STONEHAVEN_PACKAGE})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The StoneHaven Text Editor maintainers")
# The maintainers as the commits and the changelog name them.
set(CPACK_PACKAGE_CONTACT "${STONEHAVEN_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "editor for the dialogue text of StoneHaven ROM images")
set(CPACK_PACKAGE_DESCRIPTION
  "A desktop editor for the dialogue and message text stored in the ROM image of
the Super Nintendo game StoneHaven, and stonehaven-text, a command-line tool on
the same library, for ROM hackers and translators. Entries are browsed in
three listings, edited in bracket notation with every control code described,
and written back in place without disturbing any other byte of the file; every
write is recorded first, so that it can be undone, also after a crash.
Translation files (gettext PO) and IPS and BPS patches are read and written.")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The editor finds its installed help from its own folder: the data folder
# relative to the program folder ("../share/stonehaven-editor").
set(STONEHAVEN_INSTALL_HELPDIR ${CMAKE_INSTALL_DATADIR}/stonehaven-editor)
file(RELATIVE_PATH help_from_program ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_DATADIR}/stonehaven-editor)
if(TARGET stonehaven-editor)
  target_compile_definitions(stonehaven_app PRIVATE STONEHAVEN_HELP_DIR="${help_from_program}")
endif()

if(WIN32)
  # The zip: the tool, the README and the copyright note side by side.
  install(TARGETS stonehaven-text RUNTIME DESTINATION .)
  install(FILES README.md DESTINATION .)
  install(FILES COPYRIGHT DESTINATION . RENAME COPYRIGHT.txt)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows-x86_64)
  include(CPack)
  return()
endif()

find_program(STONEHAVEN_GZIP gzip REQUIRED)
# The system's Python 3 (python3-minimal on Debian) before any other on PATH.
find_program(STONEHAVEN_PYTHON python3 HINTS /usr/bin REQUIRED)
set(generated ${PROJECT_BINARY_DIR}/package)
file(MAKE_DIRECTORY ${generated})

# Written once, compressed for the install: `gzip -n` keeps the file name and
# time out of it, so that the same input makes the same bytes.
function(stonehaven_gzip_command source)
  add_custom_command(OUTPUT ${source}.gz
    COMMAND ${STONEHAVEN_GZIP} -9 -n -f -k ${source}
    DEPENDS ${source}
    VERBATIM)
endfunction()

# stonehaven-text: its manual page and bash completion are written from its own
# help, so that neither misses a command or an option.
install(TARGETS stonehaven-text RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
set(text_manual ${generated}/stonehaven-text.1)
set(text_completion ${generated}/stonehaven-text.bash)
add_custom_command(OUTPUT ${text_manual} ${text_completion}
  COMMAND ${STONEHAVEN_PYTHON} ${PROJECT_SOURCE_DIR}/res/man/make_cli_docs.py
          $<TARGET_FILE:stonehaven-text> ${PROJECT_SOURCE_DIR}/res/man/stonehaven-text.1.in
          ${text_manual} ${text_completion} ${PROJECT_VERSION} "${STONEHAVEN_RELEASE_DATE}"
  DEPENDS stonehaven-text ${PROJECT_SOURCE_DIR}/res/man/make_cli_docs.py
          ${PROJECT_SOURCE_DIR}/res/man/stonehaven-text.1.in
  COMMENT "Writing the manual page and bash completion of stonehaven-text from its help"
  VERBATIM)
stonehaven_gzip_command(${text_manual})
set(package_files ${text_manual}.gz ${text_completion})
install(FILES ${text_manual}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${text_completion} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME stonehaven-text)
add_test(NAME cli_docs COMMAND bash ${PROJECT_SOURCE_DIR}/tests/package/cli_docs_test.sh
         $<TARGET_FILE:stonehaven-text> ${text_manual} ${text_completion})

# The editor, its help file, its manual page and what a desktop needs to list
# it in its menu and open ROM images with it: the desktop entry (for the MIME
# type Debian's shared-mime-info gives .smc and .sfc files), the icons and the
# AppStream file.
if(TARGET stonehaven-editor)
  install(TARGETS stonehaven-editor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_BINARY_DIR}/app/stonehaven-editor.html DESTINATION ${STONEHAVEN_INSTALL_HELPDIR})
  configure_file(${PROJECT_SOURCE_DIR}/res/man/stonehaven-editor.1.in ${generated}/stonehaven-editor.1 @ONLY)
  stonehaven_gzip_command(${generated}/stonehaven-editor.1)
  list(APPEND package_files ${generated}/stonehaven-editor.1.gz)
  install(FILES ${generated}/stonehaven-editor.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  set(desktop ${PROJECT_SOURCE_DIR}/res/desktop)
  install(FILES ${desktop}/stonehaven-editor.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  set(STONEHAVEN_APPSTREAM_ID example.stonehaven.text_editor)
  set(metainfo ${generated}/${STONEHAVEN_APPSTREAM_ID}.metainfo.xml)
  configure_file(${desktop}/stonehaven-editor.metainfo.xml.in ${metainfo} @ONLY)
  install(FILES ${metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  add_test(NAME desktop_files COMMAND bash ${PROJECT_SOURCE_DIR}/tests/package/desktop_files_test.sh
           ${desktop}/stonehaven-editor.desktop ${metainfo} ${text_manual} ${generated}/stonehaven-editor.1)
  foreach(icon IN ITEMS res/icon128_16.png:16 res/icon128_32.png:32 res/desktop/stonehaven-editor-48.png:48
                        res/desktop/stonehaven-editor-64.png:64 res/desktop/stonehaven-editor-128.png:128
                        res/desktop/stonehaven-editor-256.png:256)
    string(REPLACE ":" ";" icon ${icon})
    list(GET icon 0 file)
    list(GET icon 1 size)
    install(FILES ${PROJECT_SOURCE_DIR}/${file} RENAME stonehaven-editor.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
endif()

# The documentation: the README, the copyright note and the changelog.
configure_file(${changelog} ${generated}/changelog COPYONLY)
stonehaven_gzip_command(${generated}/changelog)
list(APPEND package_files ${generated}/changelog.gz)
install(FILES README.md DESTINATION ${STONEHAVEN_INSTALL_DOCDIR})
install(FILES COPYRIGHT DESTINATION ${STONEHAVEN_INSTALL_DOCDIR} RENAME copyright)
install(FILES ${generated}/changelog.gz DESTINATION ${STONEHAVEN_INSTALL_DOCDIR})
add_custom_target(stonehaven-package-files ALL DEPENDS ${package_files})

# The Debian package, its dependencies found by dpkg-shlibdeps in the
# programs' libraries.
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
