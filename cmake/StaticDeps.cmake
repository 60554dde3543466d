# Linux: libcurl, OpenSSL, TinyXML, libdeflate and zlib linked statically
# from the prefix of `scripts/build-deps linux`, so that the program needs none
# of them on the buyer's machine. The core links them, so the program, the
# tools and the tests run the same code. The prefix defines the targets the
# build otherwise gets from the system (CURL::libcurl, OpenSSL::Crypto,
# OpenSSL::SSL, ZLIB::ZLIB, PkgConfig::TINYXML, PkgConfig::DEFLATE).
# The graphical front end links wxWidgets statically too (StaticWx.cmake).
#
# Sets HAULMARK_STATIC_DEPS (an option, ON by default when the prefix is built).

execute_process(
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/build-deps linux --print-prefix
  OUTPUT_VARIABLE _haulmark_found_prefix OUTPUT_STRIP_TRAILING_WHITESPACE
  ERROR_QUIET RESULT_VARIABLE _haulmark_prefix_result)
set(_haulmark_prefix_built OFF)
if(_haulmark_prefix_result EQUAL 0 AND EXISTS "${_haulmark_found_prefix}/prefix.cmake")
  set(_haulmark_prefix_built ON)
endif()
option(HAULMARK_STATIC_DEPS
  "Link libcurl, OpenSSL, TinyXML, libdeflate and zlib statically (scripts/build-deps linux)"
  ${_haulmark_prefix_built})
include(${CMAKE_CURRENT_LIST_DIR}/StaticWx.cmake)
if(NOT HAULMARK_STATIC_DEPS)
  return()
endif()
if(NOT _haulmark_prefix_built)
  message(FATAL_ERROR "HAULMARK_STATIC_DEPS needs the prefix: run scripts/build-deps linux first")
endif()

include(${_haulmark_found_prefix}/prefix.cmake)
message(STATUS "Static libraries from ${HAULMARK_DEPS_PREFIX}: ${HAULMARK_DEPS_VERSIONS}")
include(${CMAKE_CURRENT_LIST_DIR}/PrefixTargets.cmake)

# The program's copies stay its own: none of their symbols is exported, so
# they never stand in for the system's libz (or a libcrypto) that a shared
# library of the GUI stack loads, nor the other way round.
haulmark_prefix_targets(LINK_OPTIONS
  "LINKER:--exclude-libs,libcurl.a:libssl.a:libcrypto.a:libtinyxml.a:libdeflate.a:libz.a")

# Debian's cpp-httplib (the development server) is built over the system's
# shared OpenSSL; a program that uses it links that same copy ahead of the
# core, so that its own TLS calls and the core's reach one OpenSSL.
find_library(HAULMARK_SYSTEM_LIBSSL NAMES ssl)
find_library(HAULMARK_SYSTEM_LIBCRYPTO NAMES crypto)
if(HAULMARK_SYSTEM_LIBSSL AND HAULMARK_SYSTEM_LIBCRYPTO)
  add_library(Haulmark::SystemOpenSSL INTERFACE IMPORTED GLOBAL)
  set_target_properties(Haulmark::SystemOpenSSL PROPERTIES
    INTERFACE_LINK_LIBRARIES "${HAULMARK_SYSTEM_LIBSSL};${HAULMARK_SYSTEM_LIBCRYPTO}")
endif()
