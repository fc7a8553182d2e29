# What `cmake --install` puts beside the programs, the test of the settings
# samples, and the packages: from a POSIX build the Debian package (`cpack -G
# DEB` in the build directory), from the mingw build the Windows download
# (`cpack -G ZIP`, and `cpack -G NSIS` for the installer where makensis is
# installed).
#
# The unit's ExecStart names the installed server, so the package holds the
# files under the prefix the build was configured with: configure with
# -DCMAKE_INSTALL_PREFIX=/usr for a package that installs into /usr.

if(NOT WIN32)
  install(FILES README.md doc/transfer-format.md DESTINATION ${CMAKE_INSTALL_DOCDIR} OPTIONAL)
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(QUAYLINK_PACKAGE_MAINTAINER "Quaylink developers <quaylink@localhost>" CACHE STRING
    "Maintainer field of the Debian package and its changelog")

if(NOT WIN32)
  # Built as Debian builds its packages: fortified calls where the code is
  # optimised, and relocations read-only before the program runs.
  target_compile_definitions(quaylink_warnings INTERFACE
    $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
  target_link_options(quaylink_warnings INTERFACE -Wl,-z,relro -Wl,-z,now)
endif()

if(NOT WIN32)
  # Man pages, compressed as Debian ships them.
  set(_man_pages doc/man/quaylink.1 doc/man/quaylink-term.1 doc/man/QUAYLINK.INI.5)
  set(_man_outputs)
  foreach(_page IN LISTS _man_pages)
    get_filename_component(_name ${_page} NAME)
    string(REGEX MATCH "[0-9]$" _section ${_name})
    set(_out ${CMAKE_BINARY_DIR}/man/${_name}.gz)
    add_custom_command(
      OUTPUT ${_out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/${_page} > ${_out}
      DEPENDS ${CMAKE_SOURCE_DIR}/${_page}
      VERBATIM)
    list(APPEND _man_outputs ${_out})
    install(FILES ${_out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${_section})
  endforeach()
  # The package's changelog, compressed the same way.
  configure_file(dist/debian/changelog.in ${CMAKE_BINARY_DIR}/dist/changelog @ONLY)
  set(_changelog ${CMAKE_BINARY_DIR}/dist/changelog.gz)
  add_custom_command(
    OUTPUT ${_changelog}
    COMMAND gzip -9nc ${CMAKE_BINARY_DIR}/dist/changelog > ${_changelog}
    DEPENDS ${CMAKE_BINARY_DIR}/dist/changelog
    VERBATIM)
  add_custom_target(quaylink_doc_files ALL DEPENDS ${_man_outputs} ${_changelog})
  install(FILES ${_changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES dist/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
          RENAME quaylink)

  # The systemd template unit and the system user it runs as.
  set(QUAYLINK_SYSTEMD_UNIT_DIR "lib/systemd/system" CACHE STRING
      "Where quaylink@.service goes (relative: below the install prefix)")
  set(QUAYLINK_SYSUSERS_DIR "lib/sysusers.d" CACHE STRING
      "Where the sysusers.d file of the service user goes (relative: below the install prefix)")
  set(QUAYLINK_UNIT_EXEC ${CMAKE_INSTALL_FULL_BINDIR}/quaylink)
  configure_file(dist/quaylink@.service.in ${CMAKE_BINARY_DIR}/dist/quaylink@.service @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/dist/quaylink@.service
          DESTINATION ${QUAYLINK_SYSTEMD_UNIT_DIR})
  # One server per TCP connection, raw or telnet: installed, never enabled by
  # the package.
  foreach(_pair IN ITEMS tcp telnet)
    configure_file(dist/quaylink-${_pair}@.service.in
                   ${CMAKE_BINARY_DIR}/dist/quaylink-${_pair}@.service @ONLY)
    install(FILES dist/quaylink-${_pair}.socket ${CMAKE_BINARY_DIR}/dist/quaylink-${_pair}@.service
            DESTINATION ${QUAYLINK_SYSTEMD_UNIT_DIR})
  endforeach()
  install(FILES dist/quaylink.sysusers DESTINATION ${QUAYLINK_SYSUSERS_DIR} RENAME quaylink.conf)
  # The service user's directory /var/lib/quaylink, made at install.
  set(QUAYLINK_TMPFILES_DIR "lib/tmpfiles.d" CACHE STRING
      "Where the tmpfiles.d file of /var/lib/quaylink goes (relative: below the install prefix)")
  install(FILES dist/quaylink.tmpfiles DESTINATION ${QUAYLINK_TMPFILES_DIR} RENAME quaylink.conf)

  # The commented settings sample, the udev rule and the drop-in example.
  install(FILES doc/examples/QUAYLINK.INI doc/examples/99-quaylink.rules doc/examples/minirc.quaylink
          DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
  install(FILES doc/examples/quaylink@.service.d/drives.conf
          DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/quaylink@.service.d)
  install(FILES dist/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# Every settings sample of the repository read with the real reader.
if(QUAYLINK_TESTS AND NOT WIN32)
  add_executable(quaylink_doc_tests tests/docs/settings_samples_test.cc)
  target_link_libraries(quaylink_doc_tests PRIVATE quaylink_test_support GTest::gtest_main)
  target_compile_definitions(quaylink_doc_tests PRIVATE
    QUAYLINK_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(quaylink_doc_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 60)
  # The maintainer scripts against a recording fake systemctl.
  add_test(NAME maintainer_scripts
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/package/maintainer_scripts_test.sh
                   ${CMAKE_SOURCE_DIR})
endif()

# The Debian package.
if(NOT WIN32)
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME quaylink)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
  set(CPACK_STRIP_FILES ON)
  set(CPACK_PACKAGE_CONTACT "${QUAYLINK_PACKAGE_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUAYLINK_PACKAGE_MAINTAINER}")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION comm)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS systemd)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "serial-line file server with a DOS-style command shell
Quaylink serves a remote computer attached to a serial port of this machine.
At the remote machine's character terminal the user gets a line-oriented
command shell over directories of this machine, shown as DOS drives (DIR,
LIST, COPY, RENAME, ERASE, CHDIR, ...), and moves files both ways in an
escape-framed format with XON/XOFF flow control.
.
The package holds the server, the remote side quaylink-term for a Linux
remote computer, the systemd unit quaylink@.service that serves one serial
device and restarts after each session, the socket units quaylink-tcp.socket
and quaylink-tcp@.service that serve each raw TCP connection on their own,
quaylink-telnet.socket and quaylink-telnet@.service that do so for telnet
clients (installed, not enabled), and a commented sample settings file.")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/dist/debian/postinst
      ${CMAKE_SOURCE_DIR}/dist/debian/prerm ${CMAKE_SOURCE_DIR}/dist/debian/postrm)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  include(CPack)
endif()

# The Windows download: quaylink.exe (linked statically: it needs nothing
# beyond what every Windows has), the commented Windows settings sample beside
# it, where the program looks for it, and the documents.
if(WIN32)
  # The texts a user opens in Notepad get CR LF line ends (older Notepads show
  # an LF-only file as one line); the sources keep LF.
  set(_windows_texts doc/examples/windows/QUAYLINK.INI dist/windows/WINDOWS.txt LICENSE)
  set(_windows_text_outputs)
  foreach(_text IN LISTS _windows_texts)
    get_filename_component(_name ${_text} NAME)
    if(_name STREQUAL "LICENSE")
      set(_name LICENSE.txt)
    endif()
    set(_out ${CMAKE_BINARY_DIR}/windows-texts/${_name})
    add_custom_command(
      OUTPUT ${_out}
      COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_SOURCE_DIR}/${_text} -DOUT=${_out}
              -P ${CMAKE_SOURCE_DIR}/cmake/crlf_text.cmake
      DEPENDS ${CMAKE_SOURCE_DIR}/${_text} ${CMAKE_SOURCE_DIR}/cmake/crlf_text.cmake
      VERBATIM)
    list(APPEND _windows_text_outputs ${_out})
  endforeach()
  add_custom_target(quaylink_windows_texts ALL DEPENDS ${_windows_text_outputs})
  install(FILES ${_windows_text_outputs} README.md doc/transfer-format.md DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME quaylink)
  set(CPACK_PACKAGE_VENDOR Quaylink)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_FILE_NAME quaylink-${PROJECT_VERSION}-win64)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Quaylink serial-line file server")
  set(CPACK_PACKAGE_INSTALL_DIRECTORY Quaylink)
  # The installer (cpack -G NSIS): Program Files\Quaylink, a start-menu entry
  # for the settings, and the service offered at the end.
  set(CPACK_NSIS_DISPLAY_NAME Quaylink)
  set(CPACK_NSIS_PACKAGE_NAME Quaylink)
  set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
  set(CPACK_NSIS_MENU_LINKS "QUAYLINK.INI" "Settings (QUAYLINK.INI)" "WINDOWS.txt" "Read me")
  # The script lines live in files of their own: CPack passes quotes and
  # backslashes in these variables on badly.
  set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS "!include ${CMAKE_SOURCE_DIR}/dist/windows/install-service.nsh")
  set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS
      "!include ${CMAKE_SOURCE_DIR}/dist/windows/uninstall-service.nsh")
  include(CPack)
endif()
