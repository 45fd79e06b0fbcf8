# Installs the build in BUILD_DIR into a fresh DESTDIR, as a packager would:
#   cmake -DBUILD_DIR=... -DDESTDIR=... -P install_into.cmake
foreach(variable BUILD_DIR DESTDIR)
  if(NOT ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()
file(REMOVE_RECURSE "${DESTDIR}")
set(ENV{DESTDIR} "${DESTDIR}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
