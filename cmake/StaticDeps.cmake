# Linux: libcurl, OpenSSL, TinyXML, libdeflate and zlib linked statically
# from the prefix of `scripts/build-deps linux`, so that the program needs none
# of them on the buyer's machine. The core links them, so the program, the
# tools and the tests run the same code. The prefix defines the targets the
# build otherwise gets from the system (CURL::libcurl, OpenSSL::Crypto,
# OpenSSL::SSL, ZLIB::ZLIB, PkgConfig::TINYXML, PkgConfig::DEFLATE).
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
if(NOT HAULMARK_STATIC_DEPS)
  return()
endif()
if(NOT _haulmark_prefix_built)
  message(FATAL_ERROR "HAULMARK_STATIC_DEPS needs the prefix: run scripts/build-deps linux first")
endif()

include(${_haulmark_found_prefix}/prefix.cmake)
message(STATUS "Static libraries from ${HAULMARK_DEPS_PREFIX}: ${HAULMARK_DEPS_VERSIONS}")
find_package(PkgConfig REQUIRED)

# An interface target from a package's static flags. Each library the prefix
# holds is named by its archive's full path, so that no shared library of the
# system with the same name can take its place; the rest (dl, pthread) stays -l.
# The program's copies stay its own: none of their symbols is exported, so
# they never stand in for the system's libz (or a libcrypto) that a shared
# library of the GUI stack loads, nor the other way round.
set(_haulmark_keep_static_symbols_inside
  "LINKER:--exclude-libs,libcurl.a:libssl.a:libcrypto.a:libtinyxml.a:libdeflate.a:libz.a")

function(haulmark_static_target target package)
  # Only the prefix's pkg-config files; the rest of the build looks as before.
  foreach(_var PKG_CONFIG_LIBDIR PKG_CONFIG_PATH)
    set(_had_${_var} OFF)
    if(DEFINED ENV{${_var}})
      set(_had_${_var} ON)
      set(_saved_${_var} "$ENV{${_var}}")
    endif()
  endforeach()
  set(ENV{PKG_CONFIG_LIBDIR} "${HAULMARK_DEPS_PKG_CONFIG_LIBDIR}")
  set(ENV{PKG_CONFIG_PATH} "")
  string(MAKE_C_IDENTIFIER "HAULMARK_STATIC_${package}" _dep)
  pkg_check_modules(${_dep} REQUIRED QUIET ${package})
  foreach(_var PKG_CONFIG_LIBDIR PKG_CONFIG_PATH)
    if(_had_${_var})
      set(ENV{${_var}} "${_saved_${_var}}")
    else()
      unset(ENV{${_var}})
    endif()
  endforeach()

  set(_libraries "")
  foreach(_lib IN LISTS ${_dep}_STATIC_LIBRARIES)
    set(_archive "${HAULMARK_DEPS_PREFIX}/lib/lib${_lib}.a")
    if(EXISTS "${_archive}")
      list(APPEND _libraries "${_archive}")
    else()
      list(APPEND _libraries "${_lib}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES _libraries)
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${${_dep}_STATIC_INCLUDE_DIRS}"
    INTERFACE_COMPILE_OPTIONS "${${_dep}_STATIC_CFLAGS_OTHER}"
    INTERFACE_LINK_LIBRARIES "${_libraries};${${_dep}_STATIC_LDFLAGS_OTHER}"
    INTERFACE_LINK_OPTIONS "${_haulmark_keep_static_symbols_inside}")
endfunction()

haulmark_static_target(CURL::libcurl libcurl)
haulmark_static_target(OpenSSL::Crypto libcrypto)
haulmark_static_target(OpenSSL::SSL libssl)
haulmark_static_target(ZLIB::ZLIB zlib)
haulmark_static_target(PkgConfig::TINYXML tinyxml)
haulmark_static_target(PkgConfig::DEFLATE libdeflate)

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
