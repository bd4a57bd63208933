# `cmake --install`: the library, its public headers, the host stand-in and its control
# surface, the runtime stand-ins and vlxdoc under the prefix, with a CMake package
# (find_package(VLXCommonDocument): imported targets VLXCommonDocument::<target>, a
# version file) and pkg-config files.
#
# Each installed target gets its headers in include/VLXCommonDocument/<folder>/; the
# include folders that its targets name in the source tree are used in the build only.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VLX_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/VLXCommonDocument)
set(VLX_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/VLXCommonDocument)

# The installed targets and their header folders: cmake/InstalledTargets.cmake.
set(vlx_installed ${VLX_INSTALLED})
set(vlx_installed_targets)
set(vlx_pkgconfig_cflags)
while(vlx_installed)
  list(POP_FRONT vlx_installed target source folder)
  # The build names the source folders; the installed package names its own.
  get_target_property(dirs ${target} INTERFACE_INCLUDE_DIRECTORIES)
  set(wrapped)
  foreach(dir IN LISTS dirs)
    list(APPEND wrapped $<BUILD_INTERFACE:${dir}>)
  endforeach()
  list(APPEND wrapped $<INSTALL_INTERFACE:${VLX_INSTALL_INCLUDEDIR}/${folder}>)
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${wrapped}")
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/${source}/ DESTINATION ${VLX_INSTALL_INCLUDEDIR}/${folder}
          FILES_MATCHING PATTERN "*.h" PATTERN "*.def")
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "SHARED_LIBRARY")
    # The libraries find each other beside themselves.
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
  endif()
  list(APPEND vlx_installed_targets ${target})
  if(NOT target STREQUAL "CATHostControl")
    string(APPEND vlx_pkgconfig_cflags " -I\${includedir}/VLXCommonDocument/${folder}")
  endif()
endwhile()

install(TARGETS ${vlx_installed_targets} EXPORT VLXCommonDocumentTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(EXPORT VLXCommonDocumentTargets NAMESPACE VLXCommonDocument:: DESTINATION ${VLX_INSTALL_CMAKEDIR})

# vlxdoc and the STEP import's program that it runs, beside it.
set_target_properties(vlxdoc vlxdoc-import-step PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
install(TARGETS vlxdoc vlxdoc-import-step RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# ... and the plotting module that it opens when a command draws.
set_target_properties(vlxdoc-plot PROPERTIES INSTALL_RPATH "$ORIGIN/..")
install(TARGETS vlxdoc-plot LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/vlxdoc)

# The bundled example, for a first run of the installed vlxdoc: its documents and the
# shapes they name.
set(VLX_INSTALL_EXAMPLESDIR ${CMAKE_INSTALL_DATADIR}/VLXCommonDocument/examples)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/robot-cell/ DESTINATION ${VLX_INSTALL_EXAMPLESDIR}/robot-cell
        FILES_MATCHING PATTERN "*.json" PATTERN "*.glb")

list(JOIN VLX_INSTALLED_TARGETS ", " vlx_installed_text)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/VLXCommonDocumentConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/package/VLXCommonDocumentConfig.cmake
                              INSTALL_DESTINATION ${VLX_INSTALL_CMAKEDIR} PATH_VARS CMAKE_INSTALL_BINDIR VLX_INSTALL_EXAMPLESDIR)
# 0.x: a new minor version may change the interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/VLXCommonDocumentConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/VLXCommonDocumentConfig.cmake
              ${PROJECT_BINARY_DIR}/package/VLXCommonDocumentConfigVersion.cmake
        DESTINATION ${VLX_INSTALL_CMAKEDIR})

# pkg-config: VLXCommonDocument (the library with the headers it needs, host and
# runtime included) and VLXHostControl (the control surface, for tests and tools).
# The files name the prefix relative to their own folder, so the package may be
# installed under any prefix (cmake --install --prefix) or moved.
file(RELATIVE_PATH vlx_pkgconfig_up /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" vlx_pkgconfig_up "${vlx_pkgconfig_up}")
foreach(pc IN ITEMS VLXCommonDocument VLXHostControl)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${pc}.pc.in ${PROJECT_BINARY_DIR}/package/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/package/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()

# The Python module and its type stubs, where Debian's python3 finds the modules of a
# prefix (lib/python3/dist-packages); it finds the libraries in the prefix's libdir.
if(TARGET vlxcommondocument)
  set(VLX_INSTALL_PYTHONDIR lib/python3/dist-packages)
  file(RELATIVE_PATH vlx_python_to_lib /${VLX_INSTALL_PYTHONDIR} /${CMAKE_INSTALL_LIBDIR})
  set_target_properties(vlxcommondocument PROPERTIES INSTALL_RPATH "$ORIGIN/${vlx_python_to_lib}")
  install(TARGETS vlxcommondocument LIBRARY DESTINATION ${VLX_INSTALL_PYTHONDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/python/vlxcommondocument.pyi DESTINATION ${VLX_INSTALL_PYTHONDIR})
endif()
