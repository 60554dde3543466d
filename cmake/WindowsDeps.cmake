# The Windows build's libraries: static libcurl, OpenSSL, TinyXML, libdeflate
# and zlib from the prefix scripts/build-deps makes (cached; building it
# afresh takes a couple of minutes). Give -DHAULMARK_DEPS_PREFIX=DIR to use a
# prefix of your own; otherwise the configure asks the script for it, which
# builds it first when it is not built yet (a fresh machine).
# The targets carry the names the Linux build gets from find_package and
# pkg_check_modules, so the rest of the build does not tell the two apart.
set(HAULMARK_DEPS_PREFIX "" CACHE PATH "Prefix made by scripts/build-deps windows")
if(NOT HAULMARK_DEPS_PREFIX)
  execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/build-deps windows
                  OUTPUT_VARIABLE deps_prefix OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE deps_status)
  if(NOT deps_status EQUAL 0 OR NOT EXISTS "${deps_prefix}/prefix.cmake")
    message(FATAL_ERROR "scripts/build-deps windows failed; give -DHAULMARK_DEPS_PREFIX=DIR")
  endif()
  set(HAULMARK_DEPS_PREFIX "${deps_prefix}" CACHE PATH "Prefix made by scripts/build-deps windows" FORCE)
endif()
include(${HAULMARK_DEPS_PREFIX}/prefix.cmake)
# The Windows system libraries that libcurl and OpenSSL need come with their
# targets, from the static flags.
include(${CMAKE_CURRENT_LIST_DIR}/PrefixTargets.cmake)
haulmark_prefix_targets()
