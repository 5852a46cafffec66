# `cmake --install` puts the three libraries, their headers, a CMake package (find_package(CRKit) gives CRKit::CRKit,
# CRKit::platform and CRKit::extension with their dependencies) and a pkg-config file (crkit.pc) under the prefix.
include(CMakePackageConfigHelpers)

set(CR_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/CRKit)

# A consumer links CRKit::CRKit (or CRKit::platform, CRKit::extension) the ordinary way; each is an interface target
# that links its archive whole, because the classes, error codes and other load-time registrations live in objects
# that nothing of the consumer references and an ordinary link of the archive would leave out. The archives
# themselves are exported as CRKit::platformArchive, CRKit::CRKitArchive and CRKit::extensionArchive.
foreach(library platform CRKit extension)
  set_target_properties(${library} PROPERTIES EXPORT_NAME ${library}Archive)
  add_library(cr_whole_${library} INTERFACE)
  set_target_properties(cr_whole_${library} PROPERTIES EXPORT_NAME ${library})
  target_link_libraries(cr_whole_${library} INTERFACE "$<BUILD_INTERFACE:$<LINK_LIBRARY:WHOLE_ARCHIVE,${library}>>"
                                                     "$<INSTALL_INTERFACE:$<LINK_LIBRARY:WHOLE_ARCHIVE,CRKit::${library}Archive>>")
endforeach()

install(TARGETS platform CRKit extension cr_whole_platform cr_whole_CRKit cr_whole_extension cr_deps
        EXPORT CRKitTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/crkit)
# Headers keep their paths under one folder, as sources include them ("CRKit/errors/NSError+CRKit.h").
foreach(tree platform CRKit extension)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/${tree} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/crkit
          FILES_MATCHING PATTERN "*.h")
endforeach()
install(EXPORT CRKitTargets NAMESPACE CRKit:: DESTINATION ${CR_INSTALL_CMAKEDIR})

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/CRKitConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/CRKitConfig.cmake INSTALL_DESTINATION ${CR_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/CRKitConfigVersion.cmake VERSION 1.0.0
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/CRKitConfig.cmake ${PROJECT_BINARY_DIR}/CRKitConfigVersion.cmake
        DESTINATION ${CR_INSTALL_CMAKEDIR})

# The file finds its prefix from where it lies, so that an installed tree can move (and `cmake --install --prefix`
# may pick another prefix than the configured one).
string(REGEX MATCHALL "[^/]+" CR_PC_DEPTH "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
set(CR_PC_PREFIX "\${pcfiledir}")
foreach(part IN LISTS CR_PC_DEPTH)
  string(APPEND CR_PC_PREFIX "/..")
endforeach()
# The archives are linked whole, as in the CMake package: their classes and codes register themselves at load time.
# crkit gives the kit with its platform layer, crkit-extension the extension on top of it.
foreach(package crkit crkit-extension)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${package}.pc.in ${PROJECT_BINARY_DIR}/${package}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${package}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
