# `cmake --install`: the libraries, headers, IDL, host and installer data, and the package for find_package(NerbSM).
# The libraries find each other and the data relative to themselves, so the layout below the prefix is fixed.

set_target_properties(nerbplatform nerbsm nerbhost ProductAccessMgrImpl nerb-sm PROPERTIES INSTALL_RPATH $ORIGIN/../lib)

install(TARGETS nerb_base nerbplatform nerbsm nerbhost EXPORT NerbSM LIBRARY DESTINATION lib)
install(TARGETS ProductAccessMgrImpl nerb-sm LIBRARY DESTINATION lib RUNTIME DESTINATION bin)
# What the two lines above install, without the tests: `cmake --build build --target installable`.
add_custom_target(installable DEPENDS nerbplatform nerbsm nerbhost ProductAccessMgrImpl nerb-sm)
install(DIRECTORY src/ ${PROJECT_BINARY_DIR}/include/ DESTINATION include/nerb-sm
        FILES_MATCHING PATTERN *.h PATTERN *.hh PATTERN Precompiled.h EXCLUDE)
install(DIRECTORY idl/ DESTINATION share/idl/nerb-sm FILES_MATCHING PATTERN *.idl)
install(DIRECTORY install/ DESTINATION share/nerb-sm)

install(EXPORT NerbSM NAMESPACE NerbSM:: FILE NerbSMTargets.cmake DESTINATION lib/cmake/NerbSM)
# find_package(NerbSM 1.0) accepts any 1.x.
include(CMakePackageConfigHelpers)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/NerbSMConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES cmake/NerbSMConfig.cmake ${PROJECT_BINARY_DIR}/NerbSMConfigVersion.cmake DESTINATION lib/cmake/NerbSM)
