# Where `cmake --install` puts things: the standard places of GNUInstallDirs. Installed programs
# find the project's shared libraries beside them, relative to their own folder, so that an
# installation works wherever its prefix (or DESTDIR) puts it.
include(GNUInstallDirs)
set(TAVI_UDEV_RULES_DIR "lib/udev/rules.d" CACHE STRING
    "Folder for the udev rule, relative to the installation prefix")
file(RELATIVE_PATH TAVI_BIN_TO_LIB ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
set(CMAKE_INSTALL_RPATH "$ORIGIN/${TAVI_BIN_TO_LIB};$ORIGIN")
