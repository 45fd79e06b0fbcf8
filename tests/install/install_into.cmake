# Installs the build in BUILD_DIR into a fresh DESTDIR, as a packager would, and keeps a copy of
# the install manifest:
#   cmake -DBUILD_DIR=... -DDESTDIR=... -DMANIFEST=... [-DPREFIX=...] -P install_into.cmake
# With PREFIX the prefix is given to `cmake --install --prefix`; without it the configured one holds.
foreach(variable BUILD_DIR DESTDIR MANIFEST)
  if(NOT ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()
file(REMOVE_RECURSE "${DESTDIR}")
file(REMOVE "${MANIFEST}" "${BUILD_DIR}/install_manifest.txt")
set(ENV{DESTDIR} "${DESTDIR}")
set(prefix_arguments)
if(DEFINED PREFIX)
  set(prefix_arguments --prefix "${PREFIX}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" ${prefix_arguments}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
file(COPY_FILE "${BUILD_DIR}/install_manifest.txt" "${MANIFEST}")
