# Finds libgcrypt, which derives the AES keys and computes the cipher and the authentication
# code, and defines the target tol::gcrypt; the build needs it. Linux links it shared (Debian
# package libgcrypt20-dev); the Windows programs take it in statically (libgcrypt-mingw-w64-dev
# and libgpg-error-mingw-w64-dev), so that each .exe still runs on its own.
set(tol_gcrypt_min_version 1.8.2)

find_path(TOL_GCRYPT_INCLUDE_DIR gcrypt.h)
if(WIN32)
  # The import libraries of the DLLs (.dll.a) stand beside the static ones and come first in
  # CMake's search by plain name.
  find_library(TOL_GCRYPT_LIBRARY NAMES libgcrypt.a)
  find_library(TOL_GPG_ERROR_LIBRARY NAMES libgpg-error.a)
else()
  # libgcrypt.so brings libgpg-error in itself.
  find_library(TOL_GCRYPT_LIBRARY NAMES gcrypt)
  set(TOL_GPG_ERROR_LIBRARY "")
endif()
mark_as_advanced(TOL_GCRYPT_INCLUDE_DIR TOL_GCRYPT_LIBRARY TOL_GPG_ERROR_LIBRARY)

set(tol_gcrypt_version "")
if(TOL_GCRYPT_INCLUDE_DIR)
  file(STRINGS ${TOL_GCRYPT_INCLUDE_DIR}/gcrypt.h tol_gcrypt_version_line
       REGEX "^#define GCRYPT_VERSION \"[0-9.]+\"")
  string(REGEX REPLACE "^.*\"([0-9.]+)\".*$" "\\1" tol_gcrypt_version "${tol_gcrypt_version_line}")
endif()

if(TOL_GCRYPT_INCLUDE_DIR AND TOL_GCRYPT_LIBRARY AND (NOT WIN32 OR TOL_GPG_ERROR_LIBRARY)
   AND tol_gcrypt_version VERSION_GREATER_EQUAL tol_gcrypt_min_version)
  add_library(tol::gcrypt INTERFACE IMPORTED)
  target_include_directories(tol::gcrypt INTERFACE ${TOL_GCRYPT_INCLUDE_DIR})
  if(WIN32)
    # libgpg-error's Windows code calls Winsock.
    target_link_libraries(tol::gcrypt INTERFACE ${TOL_GCRYPT_LIBRARY} ${TOL_GPG_ERROR_LIBRARY} ws2_32)
  else()
    target_link_libraries(tol::gcrypt INTERFACE ${TOL_GCRYPT_LIBRARY})
  endif()
  message(STATUS "libgcrypt ${tol_gcrypt_version}: ${TOL_GCRYPT_LIBRARY}")
else()
  message(FATAL_ERROR "libgcrypt ${tol_gcrypt_min_version} or later not found (Debian: libgcrypt20-dev; "
                      "for the Windows build libgcrypt-mingw-w64-dev and libgpg-error-mingw-w64-dev)")
endif()
