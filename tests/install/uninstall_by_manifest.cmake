# Removes an install with the command the README gives, xargs -d '\n' rm -- < install_manifest.txt,
# and fails unless no file is left. The manifest names the installed system's paths, so a copy of
# it with the DESTDIR before each path is used:
#   cmake -DDESTDIR=... -DMANIFEST=... -P uninstall_by_manifest.cmake
foreach(variable DESTDIR MANIFEST)
  if(NOT ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()
file(READ "${MANIFEST}" listed)
string(REGEX REPLACE "(^|\n)/" "\\1${DESTDIR}/" rooted "${listed}")
set(rooted_manifest "${MANIFEST}.rooted")
file(WRITE "${rooted_manifest}" "${rooted}")
execute_process(COMMAND sh -c "xargs -d '\\n' rm -- < \"$1\"" sh "${rooted_manifest}"
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "removing the files of the manifest failed: ${result}")
endif()
file(GLOB_RECURSE left LIST_DIRECTORIES false "${DESTDIR}/*")
if(left)
  list(JOIN left "\n  " left)
  message(FATAL_ERROR "files the manifest does not list:\n  ${left}")
endif()
