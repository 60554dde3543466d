# cmake -DPREFIX_TARGETS=cmake/PrefixTargets.cmake -DWORK=<folder> -P PrefixTargetsTest.cmake
#
# Two prefixes laid out as scripts/build-deps leaves them (pkg-config files,
# archives, prefix.cmake) and a project that takes its targets from one of
# them. One build folder is configured with the first, then again with the
# second, as when a new version of the libraries is built: each time every
# target names that prefix's headers and archives and nothing of the other,
# the system libraries stay names, and the caller's PKG_CONFIG_PATH is as it
# was.

cmake_minimum_required(VERSION 3.16)

# module, library, Cflags besides -I, private libraries
set(modules
  "libcurl|curl|-DCURL_STATICLIB|-lssl -lcrypto -lz -ldl -pthread"
  "libcrypto|crypto||-ldl -pthread"
  "libssl|ssl||-lcrypto -ldl -pthread"
  "zlib|z||"
  "tinyxml|tinyxml|-DTIXML_USE_STL|"
  "libdeflate|deflate||")

function(make_prefix prefix)
  file(REMOVE_RECURSE "${prefix}")
  file(MAKE_DIRECTORY "${prefix}/include" "${prefix}/lib/pkgconfig")
  foreach(module IN LISTS modules)
    string(REPLACE "|" ";" fields "${module}")
    list(GET fields 0 name)
    list(GET fields 1 library)
    list(GET fields 2 cflags)
    list(GET fields 3 private)
    file(WRITE "${prefix}/lib/lib${library}.a" "")
    file(WRITE "${prefix}/lib/pkgconfig/${name}.pc"
      "prefix=${prefix}\nlibdir=\${prefix}/lib\nincludedir=\${prefix}/include\n\n"
      "Name: ${name}\nDescription: made up\nVersion: 1.0\n"
      "Cflags: -I\${includedir} ${cflags}\nLibs: -L\${libdir} -l${library}\nLibs.private: ${private}\n")
  endforeach()
  file(WRITE "${prefix}/prefix.cmake"
    "set(HAULMARK_DEPS_PREFIX \"${prefix}\")\n"
    "set(HAULMARK_DEPS_PKG_CONFIG_LIBDIR \"${prefix}/lib/pkgconfig\")\n")
endfunction()

set(project "${WORK}/project")
file(REMOVE_RECURSE "${WORK}")
make_prefix("${WORK}/first")
make_prefix("${WORK}/second")
file(MAKE_DIRECTORY "${project}")
file(WRITE "${project}/CMakeLists.txt" [=[
cmake_minimum_required(VERSION 3.16)
project(PrefixTargetsProbe NONE)
include(${PREFIX}/prefix.cmake)
include(${PREFIX_TARGETS})
haulmark_prefix_targets(LINK_OPTIONS -Wl,--probe)
set(seen "")
foreach(target CURL::libcurl OpenSSL::Crypto OpenSSL::SSL ZLIB::ZLIB PkgConfig::TINYXML PkgConfig::DEFLATE)
  foreach(property INTERFACE_INCLUDE_DIRECTORIES INTERFACE_COMPILE_OPTIONS INTERFACE_LINK_LIBRARIES
                   INTERFACE_LINK_OPTIONS)
    get_target_property(value ${target} ${property})
    string(APPEND seen "${target} ${property} ${value}\n")
  endforeach()
endforeach()
string(APPEND seen "PKG_CONFIG_PATH $ENV{PKG_CONFIG_PATH}\n")
file(WRITE ${CMAKE_BINARY_DIR}/seen.txt "${seen}")
]=])

set(failures "")
foreach(round first second)
  set(prefix "${WORK}/${round}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=/callers/pkgconfig
            ${CMAKE_COMMAND} -S "${project}" -B "${WORK}/build" -DPREFIX=${prefix} -DPREFIX_TARGETS=${PREFIX_TARGETS}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "configuring with the ${round} prefix failed:\n${output}")
  endif()
  file(READ "${WORK}/build/seen.txt" seen)
  set(lib "${prefix}/lib")
  set(expected
    "CURL::libcurl INTERFACE_INCLUDE_DIRECTORIES ${prefix}/include"
    "CURL::libcurl INTERFACE_COMPILE_OPTIONS -DCURL_STATICLIB"
    "CURL::libcurl INTERFACE_LINK_LIBRARIES ${lib}/libcurl.a\;${lib}/libssl.a\;${lib}/libcrypto.a\;${lib}/libz.a\;dl\;-pthread"
    "OpenSSL::Crypto INTERFACE_LINK_LIBRARIES ${lib}/libcrypto.a\;dl\;-pthread"
    "OpenSSL::SSL INTERFACE_INCLUDE_DIRECTORIES ${prefix}/include"
    "OpenSSL::SSL INTERFACE_LINK_LIBRARIES ${lib}/libssl.a\;${lib}/libcrypto.a\;dl\;-pthread"
    "ZLIB::ZLIB INTERFACE_LINK_LIBRARIES ${lib}/libz.a\;"
    "PkgConfig::TINYXML INTERFACE_INCLUDE_DIRECTORIES ${prefix}/include"
    "PkgConfig::TINYXML INTERFACE_COMPILE_OPTIONS -DTIXML_USE_STL"
    "PkgConfig::DEFLATE INTERFACE_LINK_LIBRARIES ${lib}/libdeflate.a\;"
    "PkgConfig::DEFLATE INTERFACE_LINK_OPTIONS -Wl,--probe"
    "PKG_CONFIG_PATH /callers/pkgconfig")
  foreach(line IN LISTS expected)
    string(FIND "${seen}" "${line}\n" at)
    if(at EQUAL -1)
      string(APPEND failures "${round} prefix: no line \"${line}\"\n")
    endif()
  endforeach()
  foreach(other first second)
    if(NOT other STREQUAL round)
      string(FIND "${seen}" "${WORK}/${other}/" at)
      if(NOT at EQUAL -1)
        string(APPEND failures "${round} prefix: the ${other} prefix is still named\n")
      endif()
    endif()
  endforeach()
  if(failures)
    message(FATAL_ERROR "${failures}what the targets hold:\n${seen}")
  endif()
endforeach()
