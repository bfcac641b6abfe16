# Gives NerbSM::nerbsm (the module), NerbSM::nerbplatform, and NerbSM::nerbhost (both, with container and installer).

include(CMakeFindDependencyMacro)
find_dependency(Threads)
find_dependency(fmt)
find_dependency(PkgConfig)
pkg_check_modules(ACE REQUIRED QUIET IMPORTED_TARGET ACE)
pkg_check_modules(OmniORB REQUIRED QUIET IMPORTED_TARGET omniDynamic4 omniORB4 omnithread4)

include(${CMAKE_CURRENT_LIST_DIR}/NerbSMTargets.cmake)
