# Read by cpack for each generator. Without dpkg-shlibdeps a Debian package would silently get
# no dependencies at all, and without file the Debian generator fails with a message of its
# own that names no package: cpack stops first and says what to install.
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(SECTREG_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(NOT SECTREG_DPKG_SHLIBDEPS)
    message(FATAL_ERROR "cpack -G DEB needs dpkg-shlibdeps to find the package's dependencies "
                        "(Debian: apt-get install dpkg-dev)")
  endif()
  find_program(SECTREG_FILE file)
  if(NOT SECTREG_FILE)
    message(FATAL_ERROR "cpack -G DEB needs the file utility to find the programs to strip and "
                        "their dependencies (Debian: apt-get install file)")
  endif()
endif()
