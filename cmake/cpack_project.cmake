# Read by cpack for each generator. Without dpkg-shlibdeps a Debian package would silently get
# no dependencies at all: cpack stops instead.
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(SECTREG_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(NOT SECTREG_DPKG_SHLIBDEPS)
    message(FATAL_ERROR "cpack -G DEB needs dpkg-shlibdeps to find the package's dependencies "
                        "(Debian: apt-get install dpkg-dev)")
  endif()
endif()
