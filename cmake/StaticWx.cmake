# Linux, HAULMARK_STATIC_DEPS with the graphical front end: wxWidgets' base and
# core libraries linked statically from the folder `scripts/build-deps linux`
# builds for them, so that the program needs GTK 3 and X11 from the system but
# no wxWidgets. Every find_package(wxWidgets) after this one asks that folder's
# wx-config, which names its archives and the prefix's libz.a by full path.
# With HAULMARK_STATIC_DEPS off the system's wx-config is looked up again.

if(NOT HAULMARK_STATIC_DEPS OR NOT HAULMARK_WITH_WX)
  if(DEFINED HAULMARK_STATIC_WX_CONFIG AND wxWidgets_CONFIG_EXECUTABLE STREQUAL HAULMARK_STATIC_WX_CONFIG)
    unset(wxWidgets_CONFIG_EXECUTABLE CACHE)
  endif()
  unset(HAULMARK_STATIC_WX_CONFIG CACHE)
  return()
endif()

execute_process(
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/build-deps linux --print-wx-prefix
  OUTPUT_VARIABLE _haulmark_wx_prefix OUTPUT_STRIP_TRAILING_WHITESPACE
  ERROR_QUIET RESULT_VARIABLE _haulmark_wx_result)
if(NOT _haulmark_wx_result EQUAL 0 OR NOT EXISTS "${_haulmark_wx_prefix}/bin/wx-config")
  message(FATAL_ERROR "HAULMARK_STATIC_DEPS needs wxWidgets' static build: run scripts/build-deps linux "
                      "(or configure with -DHAULMARK_WITH_WX=OFF)")
endif()

set(HAULMARK_STATIC_WX_CONFIG "${_haulmark_wx_prefix}/bin/wx-config" CACHE INTERNAL
    "The wx-config of scripts/build-deps linux that this build selected")
set(wxWidgets_CONFIG_EXECUTABLE "${HAULMARK_STATIC_WX_CONFIG}" CACHE FILEPATH
    "Location of wxWidgets library configuration provider binary (wx-config)." FORCE)
set(HAULMARK_WX_PREFIX "${_haulmark_wx_prefix}")
message(STATUS "Static wxWidgets from ${HAULMARK_WX_PREFIX}")
