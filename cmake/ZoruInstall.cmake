# What `cmake --install` places under a prefix, for programs outside the
# project:
#
#   lib/libzoru.so                     the shared library
#   lib/libtessavo.a                   tessavo, linked into the caller's program
#   include/zoru/<folder>/<name>.h     the public headers, in the folders the
#                                      includes name ("model/layout.h")
#   bin/layoutstat, bin/zoru_sdv       the programs (they find the library
#                                      through a relative run path)
#   lib/cmake/zoru/                    find_package(zoru): zoru::zoru, zoru::tessavo
#   lib/pkgconfig/zoru.pc, tessavo.pc  pkg-config
#
# Every file is found relative to where it was installed, so an installed
# tree can be moved and `cmake --install --prefix` may choose another prefix
# than the one configured.
include(CMakePackageConfigHelpers)

set(ZORU_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/zoru)
set(ZORU_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/zoru)

# Headers a caller needs: every header of the library's folders and tessavo's,
# except the ones that only the library's sources share among themselves
# (*_impl.h, *_internal.h). Public headers never include those.
set(_zoru_header_dirs ${ZORU_SOURCE_DIRS} tessavo)
foreach(dir ${_zoru_header_dirs})
  file(GLOB_RECURSE _headers RELATIVE ${CMAKE_SOURCE_DIR} CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/${dir}/*.h)
  foreach(header ${_headers})
    if(header MATCHES "_(impl|internal)\\.h$")
      continue()
    endif()
    get_filename_component(_header_dir ${header} DIRECTORY)
    install(FILES ${header} DESTINATION ${ZORU_INSTALL_INCLUDEDIR}/${_header_dir}
            COMPONENT development)
  endforeach()
endforeach()

# The library built with a sanitizer needs its runtime in the program that
# loads it: the installed targets and pkg-config files say so.
target_link_options(zoru INTERFACE $<INSTALL_INTERFACE:${ZORU_SANITIZER_LINK_FLAGS}>)
string(JOIN " " ZORU_PC_SANITIZER_FLAGS ${ZORU_SANITIZER_LINK_FLAGS})

install(TARGETS zoru tessavo EXPORT zoruTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)

# The programs load libzoru from the library folder beside their own.
file(RELATIVE_PATH _zoru_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
set_target_properties(${ZORU_PROGRAMS} PROPERTIES INSTALL_RPATH "$ORIGIN/${_zoru_bin_to_lib}")
install(TARGETS ${ZORU_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)

install(EXPORT zoruTargets NAMESPACE zoru:: DESTINATION ${ZORU_INSTALL_CMAKEDIR}
        COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/zoruConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/zoruConfig.cmake
                              INSTALL_DESTINATION ${ZORU_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/zoruConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/zoruConfig.cmake ${CMAKE_BINARY_DIR}/zoruConfigVersion.cmake
        DESTINATION ${ZORU_INSTALL_CMAKEDIR} COMPONENT development)

# pkg-config files locate the prefix from their own folder (${pcfiledir}).
file(RELATIVE_PATH ZORU_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" ZORU_PC_TO_PREFIX "${ZORU_PC_TO_PREFIX}")
foreach(pc zoru tessavo)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${pc}.pc.in ${CMAKE_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
          COMPONENT development)
endforeach()
