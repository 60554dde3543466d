# The imported targets of the static libraries in a prefix of
# scripts/build-deps (libcurl, OpenSSL, TinyXML, libdeflate, zlib), under the
# names the build otherwise gets from the system: CURL::libcurl,
# OpenSSL::Crypto, OpenSSL::SSL, ZLIB::ZLIB, PkgConfig::TINYXML and
# PkgConfig::DEFLATE. Needs the prefix's prefix.cmake included first
# (HAULMARK_DEPS_PREFIX, HAULMARK_DEPS_PKG_CONFIG_LIBDIR).
#
#   haulmark_prefix_targets([LINK_OPTIONS <option>...])
#
# Each library the prefix holds is named by its archive's full path, so that
# no library of the system with the same name can take its place; the rest
# (the system libraries they need) stays -l<name>. LINK_OPTIONS go on every
# target.

find_package(PkgConfig REQUIRED)

# Runs pkg_check_modules(<prefix_var> <package>) on the prefix's pkg-config
# files only; the environment is as before afterwards.
function(_haulmark_prefix_pkg_check prefix_var package)
  foreach(_var PKG_CONFIG_LIBDIR PKG_CONFIG_PATH)
    set(_had_${_var} OFF)
    if(DEFINED ENV{${_var}})
      set(_had_${_var} ON)
      set(_saved_${_var} "$ENV{${_var}}")
    endif()
  endforeach()
  set(ENV{PKG_CONFIG_LIBDIR} "${HAULMARK_DEPS_PKG_CONFIG_LIBDIR}")
  set(ENV{PKG_CONFIG_PATH} "")
  # pkg_check_modules keeps its answer in the cache for as long as it is
  # asked for the same module: a build folder whose prefix changed (a new
  # version built) would compile with the old prefix's headers against the
  # new one's archives.
  unset(__pkg_config_checked_${prefix_var} CACHE)
  pkg_check_modules(${prefix_var} REQUIRED QUIET ${package})
  foreach(_var PKG_CONFIG_LIBDIR PKG_CONFIG_PATH)
    if(_had_${_var})
      set(ENV{${_var}} "${_saved_${_var}}")
    else()
      unset(ENV{${_var}})
    endif()
  endforeach()
  foreach(_field STATIC_LIBRARIES STATIC_INCLUDE_DIRS STATIC_CFLAGS_OTHER STATIC_LDFLAGS_OTHER)
    set(${prefix_var}_${_field} "${${prefix_var}_${_field}}" PARENT_SCOPE)
  endforeach()
endfunction()

function(haulmark_prefix_target target package)
  cmake_parse_arguments(PARSE_ARGV 2 _arg "" "" "LINK_OPTIONS")
  string(MAKE_C_IDENTIFIER "HAULMARK_PREFIX_${package}" _dep)
  _haulmark_prefix_pkg_check(${_dep} ${package})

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
    INTERFACE_LINK_OPTIONS "${_arg_LINK_OPTIONS}")
endfunction()

function(haulmark_prefix_targets)
  cmake_parse_arguments(PARSE_ARGV 0 _arg "" "" "LINK_OPTIONS")
  haulmark_prefix_target(CURL::libcurl libcurl LINK_OPTIONS ${_arg_LINK_OPTIONS})
  haulmark_prefix_target(OpenSSL::Crypto libcrypto LINK_OPTIONS ${_arg_LINK_OPTIONS})
  haulmark_prefix_target(OpenSSL::SSL libssl LINK_OPTIONS ${_arg_LINK_OPTIONS})
  haulmark_prefix_target(ZLIB::ZLIB zlib LINK_OPTIONS ${_arg_LINK_OPTIONS})
  haulmark_prefix_target(PkgConfig::TINYXML tinyxml LINK_OPTIONS ${_arg_LINK_OPTIONS})
  haulmark_prefix_target(PkgConfig::DEFLATE libdeflate LINK_OPTIONS ${_arg_LINK_OPTIONS})
endfunction()
