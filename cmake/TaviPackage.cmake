# What an installation holds besides the programs and libraries (each folder installs its own
# targets): the desktop entry and icon of the window program, the udev rule for recorders on
# libusb, manual pages made from the programs' --help texts, and the Debian package that
# scripts/package builds with CPack.

if(TAVI_GUI)
  install(FILES packaging/tavictrl.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES packaging/tavictrl.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(FILES packaging/tavictrl.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(FILES packaging/60-tavictrl.rules DESTINATION ${TAVI_UDEV_RULES_DIR})
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Manual pages from --help, for the command-line programs.
find_program(TAVI_HELP2MAN help2man REQUIRED)
set(tavi_man_pages "")
foreach(program IN ITEMS tavictl tavi-media tavi-recorder)
  if(program STREQUAL "tavictl")
    set(summary "the recorder from a terminal and from scripts")
  elseif(program STREQUAL "tavi-media")
    set(summary "converts recordings between the recorder's .m2t and .mpg program streams")
  else()
    set(summary "the virtual recorder, served over USB/IP")
  endif()
  set(page ${CMAKE_BINARY_DIR}/man/${program}.1)
  add_custom_command(
      OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
              ${TAVI_HELP2MAN} --no-info --no-discard-stderr --section 1
              --version-string ${PROJECT_VERSION} --name "${summary}"
              --output ${page} $<TARGET_FILE:${program}>
      DEPENDS ${program}
      COMMENT "Making the manual page of ${program}"
      VERBATIM)
  list(APPEND tavi_man_pages ${page})
endforeach()
add_custom_target(tavi_man_pages ALL DEPENDS ${tavi_man_pages})
install(FILES ${tavi_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# scripts/package: one Debian package of the whole program.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavictrl)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "TaviCtrl developers <tavictrl@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Controller for a USB 2.0 television recorder: window program, command line, converters")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "TaviCtrl browses, receives, sends, converts and edits the recordings of a USB television\n recorder and programs its timer recordings: the window program tavictrl, the command-line\n companion tavictl, the converters tavi-media and the virtual recorder tavi-recorder.")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The project's own shared libraries are in the package; dpkg-shlibdeps finds them there.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_PACKAGE_FILE_NAME "tavictrl_${PROJECT_VERSION}")
set(CPACK_STRIP_FILES ON)
include(CPack)
