# Installs a build tree into a temporary prefix and builds the examples
# against it as a program outside the project would: once through
# find_package(zoru), once by hand with the flags pkg-config gives; then runs
# both examples. Run by ctest:
#
#   cmake -DZORU_SOURCE_DIR=... -DZORU_BUILD_DIR=... -DWORK_DIR=... -DCXX=... \
#         -DGENERATOR=Ninja -P cmake/InstallTest.cmake
cmake_minimum_required(VERSION 3.25)
foreach(var ZORU_SOURCE_DIR ZORU_BUILD_DIR WORK_DIR CXX GENERATOR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

# Runs a command in `dir`; stops the test with its output when it fails.
function(run_checked dir)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${dir} RESULT_VARIABLE result
                  OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT result EQUAL 0)
    string(JOIN " " cmd ${ARGN})
    message(FATAL_ERROR "FAILED (${result}): ${cmd}\n${out}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

function(expect_in text expected what)
  string(FIND "${text}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${what}: no \"${expected}\" in:\n${text}")
  endif()
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
run_checked(${WORK_DIR} ${CMAKE_COMMAND} --install ${ZORU_BUILD_DIR} --prefix ${prefix})

# What a caller links and runs is there.
file(GLOB libdir_candidates ${prefix}/lib*/libzoru.so)
list(LENGTH libdir_candidates found)
if(NOT found EQUAL 1)
  message(FATAL_ERROR "libzoru.so not installed under ${prefix}")
endif()
get_filename_component(libdir ${libdir_candidates} DIRECTORY)
foreach(file ${libdir}/libtessavo.a ${libdir}/cmake/zoru/zoruConfig.cmake
             ${libdir}/pkgconfig/zoru.pc ${libdir}/pkgconfig/tessavo.pc
             ${prefix}/bin/layoutstat ${prefix}/bin/zoru_sdv
             ${prefix}/include/zoru/model/layout.h ${prefix}/include/zoru/tessavo/tessavo.h)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

# The installed headers are complete: every project header one of them
# includes was installed too.
file(GLOB_RECURSE headers RELATIVE ${prefix}/include/zoru ${prefix}/include/zoru/*.h)
set(missing)
foreach(header ${headers})
  file(STRINGS ${prefix}/include/zoru/${header} includes REGEX "^#include \"")
  foreach(line ${includes})
    string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" included "${line}")
    if(NOT EXISTS ${prefix}/include/zoru/${included})
      list(APPEND missing "${header} includes ${included}")
    endif()
  endforeach()
endforeach()
if(missing)
  string(JOIN "\n  " missing ${missing})
  message(FATAL_ERROR "installed headers include headers that were not installed:\n  ${missing}")
endif()

# An installed program finds the installed library without help.
run_checked(${WORK_DIR} ${prefix}/bin/layoutstat ${ZORU_SOURCE_DIR}/examples/sample.gds)
if(NOT EXISTS ${WORK_DIR}/layout_info.csv)
  message(FATAL_ERROR "installed layoutstat wrote no layout_info.csv:\n${run_output}")
endif()

# find_package(zoru) from a separate CMake project.
set(cmake_build ${WORK_DIR}/find_package)
run_checked(${WORK_DIR} ${CMAKE_COMMAND} -S ${ZORU_SOURCE_DIR}/examples -B ${cmake_build}
            -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${prefix})
run_checked(${WORK_DIR} ${CMAKE_COMMAND} --build ${cmake_build} -j 2)
run_checked(${WORK_DIR} ${cmake_build}/bin/layout_convert ${ZORU_SOURCE_DIR}/examples/sample.gds
            ${WORK_DIR}/sample.oas)
expect_in("${run_output}" "layer 10/0: 8 shapes" "layout_convert")
expect_in("${run_output}" "wrote ${WORK_DIR}/sample.oas" "layout_convert")
run_checked(${WORK_DIR} ${cmake_build}/bin/cluster_markers)
expect_in("${run_output}" "cluster 0: 1 0 2" "cluster_markers (find_package)")
expect_in("${run_output}" "cluster 1: 4 3 5" "cluster_markers (find_package)")

# pkg-config: the compiler line a Makefile would write.
find_program(PKG_CONFIG NAMES pkg-config pkgconf)
if(NOT PKG_CONFIG)
  message(STATUS "SKIPPED the pkg-config build: no pkg-config on this machine")
  return()
endif()
set(ENV{PKG_CONFIG_PATH} ${libdir}/pkgconfig)
run_checked(${WORK_DIR} ${PKG_CONFIG} --cflags tessavo)
separate_arguments(cflags UNIX_COMMAND "${run_output}")
run_checked(${WORK_DIR} ${PKG_CONFIG} --libs tessavo)
separate_arguments(libs UNIX_COMMAND "${run_output}")
run_checked(${WORK_DIR} ${PKG_CONFIG} --variable=libdir zoru)
string(STRIP "${run_output}" pc_libdir)
run_checked(${WORK_DIR} ${CXX} -std=c++20 ${cflags} ${ZORU_SOURCE_DIR}/examples/cluster_markers.cpp
            -o ${WORK_DIR}/cluster_markers ${libs} -Wl,-rpath,${pc_libdir})
run_checked(${WORK_DIR} ${WORK_DIR}/cluster_markers)
expect_in("${run_output}" "cluster 0: 1 0 2" "cluster_markers (pkg-config)")

file(REMOVE_RECURSE ${WORK_DIR})
