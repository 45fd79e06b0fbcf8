# Run by `cmake --install`: writes plotwick.desktop and dialwick.desktop for the prefix of this
# install and installs them. Given by the install rule: velnor_entry_templates (the folder of
# the *.desktop.in files), velnor_entry_work (a build folder for the written entries), and
# velnor_bindir, velnor_datadir and velnor_instructions_dir, each relative to the prefix unless
# absolute, as GNUInstallDirs gives them.

# A relative prefix is taken from the folder the install runs in, as the install rules take it.
cmake_path(ABSOLUTE_PATH CMAKE_INSTALL_PREFIX NORMALIZE OUTPUT_VARIABLE velnor_prefix)

function(velnor_installed_folder folder out)
  cmake_path(ABSOLUTE_PATH folder BASE_DIRECTORY "${velnor_prefix}" NORMALIZE
             OUTPUT_VARIABLE path)
  string(REGEX REPLACE "(.)/$" "\\1" path "${path}")
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

# A desktop entry's Exec needs quotes around a path with blanks; a few characters would need
# escapes on top, and no sensible install folder holds them. Path takes any text but a line break
# and a backslash, which starts an escape there.
function(velnor_exec_value program out)
  velnor_installed_folder("${velnor_bindir}" bindir)
  set(path "${bindir}/${program}")
  if(path MATCHES "[\"`$\\\\%\n]")
    message(FATAL_ERROR "The install folder ${bindir} holds a character a desktop entry cannot "
                        "name safely (\" ` $ \\ % or a line break).")
  endif()
  if(path MATCHES "[^A-Za-z0-9/._+-]")
    set(path "\"${path}\"")
  endif()
  set(${out} "${path}" PARENT_SCOPE)
endfunction()
velnor_exec_value(Plotwick VELNOR_PLOTWICK_EXEC)
velnor_exec_value(Dialwick VELNOR_DIALWICK_EXEC)
# Plotwick starts in the folder of its instructions, where its Help looks for them.
velnor_installed_folder("${velnor_instructions_dir}" VELNOR_INSTRUCTIONS_DIR)
if(VELNOR_INSTRUCTIONS_DIR MATCHES "[\\\\\n]")
  message(FATAL_ERROR "The install folder ${VELNOR_INSTRUCTIONS_DIR} holds a character a desktop "
                      "entry cannot name safely (\\ or a line break).")
endif()
velnor_installed_folder("${velnor_datadir}" velnor_full_datadir)

# Installs into one place and another may run at the same time from one build folder.
string(MD5 velnor_install_key "$ENV{DESTDIR}|${velnor_prefix}")
set(velnor_written "${velnor_entry_work}/${velnor_install_key}")
foreach(program plotwick dialwick)
  configure_file("${velnor_entry_templates}/${program}.desktop.in"
                 "${velnor_written}/${program}.desktop" @ONLY)
endforeach()
file(INSTALL DESTINATION "${velnor_full_datadir}/applications" TYPE FILE
     FILES "${velnor_written}/plotwick.desktop" "${velnor_written}/dialwick.desktop")
