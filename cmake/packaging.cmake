# Install rules for the programs and their manual pages, and the Debian package made by CPack.
include(GNUInstallDirs)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Debian installs manual pages compressed; where gzip is missing they go in as they are.
find_program(TOL_GZIP gzip)
mark_as_advanced(TOL_GZIP)

foreach(program tolmemo tolcut tolseal)
  if(NOT TARGET ${program})
    continue()
  endif()
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  set(page ${PROJECT_SOURCE_DIR}/man/${program}.1)
  if(TOL_GZIP)
    # -n keeps the name and time out of the header, so the same page gives the same bytes.
    set(packed ${PROJECT_BINARY_DIR}/man/${program}.1.gz)
    add_custom_command(OUTPUT ${packed}
      COMMAND ${CMAKE_COMMAND} -E copy ${page} ${PROJECT_BINARY_DIR}/man/${program}.1
      COMMAND ${TOL_GZIP} -9 -n -f ${PROJECT_BINARY_DIR}/man/${program}.1
      DEPENDS ${page}
      VERBATIM)
    add_custom_target(${program}_manual ALL DEPENDS ${packed})
    install(FILES ${packed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  else()
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endforeach()

# The package's documents: the copyright file, made around the licence that the programs
# print, and the changelog, compressed as Debian installs it. A cross build cannot run the
# program that prints the licence, and makes no package.
if(TARGET tolmemo AND TOL_GZIP AND NOT CMAKE_CROSSCOMPILING)
  set(tol_copyright ${PROJECT_BINARY_DIR}/doc/copyright)
  add_custom_command(OUTPUT ${tol_copyright}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:tolmemo> -DOUTPUT=${tol_copyright}
            -P ${PROJECT_SOURCE_DIR}/cmake/copyright.cmake
    DEPENDS tolmemo ${PROJECT_SOURCE_DIR}/cmake/copyright.cmake
    VERBATIM)
  set(tol_changelog ${PROJECT_BINARY_DIR}/doc/changelog.gz)
  add_custom_command(OUTPUT ${tol_changelog}
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/packaging/changelog ${PROJECT_BINARY_DIR}/doc/changelog
    COMMAND ${TOL_GZIP} -9 -n -f ${PROJECT_BINARY_DIR}/doc/changelog
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
    VERBATIM)
  add_custom_target(package_documents ALL DEPENDS ${tol_copyright} ${tol_changelog})
  install(FILES ${tol_copyright} ${tol_changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME tolutils)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "TolUtils developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "edit the comments of, split and encrypt ZIP archives")
# Lines are kept short and paragraphs apart, as the package tools show them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Three small programs that work on existing ZIP archives. None of them\n"
  "compresses, decompresses or extracts anything: every entry's data is\n"
  "copied byte for byte.\n"
  "\n"
  " - tolmemo lists the entry names, entry comments and archive comment as\n"
  "   editable text, and writes an edited listing back;\n"
  " - tolcut divides an archive into smaller self-contained archives, none\n"
  "   larger than a given size;\n"
  " - tolseal encrypts the entries with AES or the traditional ZIP\n"
  "   encryption, or decrypts them, with a password typed at the terminal.\n"
  "\n"
  "They read Zip64 archives, split archives and UTF-8 names. A rewritten\n"
  "archive takes the old one's place only when it is complete; an edit of\n"
  "comments alone is written in place, in an order that leaves the old or\n"
  "the new archive readable at every step.")
set(CPACK_STRIP_FILES ON)
# The package's folders are 0755 whatever the umask of whoever builds it (a umask of 0002
# would give 0775 folders, which dpkg installs as they are): both the folders that CPack
# makes and those that the install rules make.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_GENERATOR DEB)

# Whoever builds the package for others puts their own name and address here.
set(TOL_PACKAGE_MAINTAINER "TolUtils developers <tolutils@example.org>" CACHE STRING
    "Maintainer of the Debian package: a name and an address")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TOL_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The libc and libstdc++ dependencies come from the programs themselves.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# CPack leaves Depends empty, with only a notice, when dpkg-shlibdeps is missing; a package
# that installs on a machine without the right libraries is worse than no package.
set(tol_cpack_checks ${PROJECT_BINARY_DIR}/CPackChecks.cmake)
file(WRITE ${tol_cpack_checks} [=[
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(TOL_SHLIBDEPS dpkg-shlibdeps)
  if(NOT TOL_SHLIBDEPS)
    message(FATAL_ERROR "dpkg-shlibdeps is needed for the package's dependencies "
                        "(Debian package dpkg-dev)")
  endif()
endif()
]=])
set(CPACK_PROJECT_CONFIG_FILE ${tol_cpack_checks})

include(CPack)
