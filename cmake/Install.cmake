# What `cmake --install` puts in place, in two components: `kestrel` (the
# program, its manual page and its completion scripts) and `kestrel-sandbox`.
include(GNUInstallDirs)

if(WIN32)
  # The Windows zip: the program, the PowerShell completion script and how to
  # put them to use, side by side. The script is printed by the build host's
  # own kestrel (KESTREL_HOST_PROGRAM, the same script whatever the platform),
  # else by kestrel.exe through the cross build's emulator (wine).
  install(TARGETS kestrel RUNTIME DESTINATION . COMPONENT kestrel)
  set(KESTREL_HOST_PROGRAM "" CACHE FILEPATH "A native kestrel that prints the completion scripts")
  set(kestrel_made ${CMAKE_BINARY_DIR}/installed)
  file(MAKE_DIRECTORY ${kestrel_made})
  configure_file(${CMAKE_SOURCE_DIR}/man/windows-install.txt ${kestrel_made}/README.txt
                 @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${kestrel_made}/README.txt DESTINATION . COMPONENT kestrel)
  if(KESTREL_HOST_PROGRAM)
    set(kestrel_printer ${KESTREL_HOST_PROGRAM})
    set(kestrel_printer_depends ${KESTREL_HOST_PROGRAM})
  elseif(NOT CMAKE_CROSSCOMPILING OR CMAKE_CROSSCOMPILING_EMULATOR)
    set(kestrel_printer ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:kestrel>)
    set(kestrel_printer_depends kestrel)
  else()
    message(WARNING "No program can print the PowerShell completion script here (set "
                    "KESTREL_HOST_PROGRAM to a native kestrel): the zip goes without it.")
    return()
  endif()
  add_custom_command(
    OUTPUT ${kestrel_made}/kestrel-completion.ps1
    COMMAND ${CMAKE_COMMAND} -DOUT=${kestrel_made}/kestrel-completion.ps1
            "-DCMD=${kestrel_printer};completion;powershell"
            -P ${CMAKE_SOURCE_DIR}/cmake/RunToFile.cmake
    DEPENDS ${kestrel_printer_depends}
    COMMENT "Writing the PowerShell completion script"
    VERBATIM)
  add_custom_target(kestrel_installed_files ALL DEPENDS ${kestrel_made}/kestrel-completion.ps1)
  install(FILES ${kestrel_made}/kestrel-completion.ps1 DESTINATION . COMPONENT kestrel)
  return()
endif()

install(TARGETS kestrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT kestrel)

# The manual page and the completion scripts are made by programs of this
# build, so a cross build for another system leaves them out, as do the
# fuzzing builds.
if(CMAKE_CROSSCOMPILING OR KESTREL_FUZZ)
  return()
endif()

set(kestrel_made ${CMAKE_BINARY_DIR}/installed)
file(MAKE_DIRECTORY ${kestrel_made})
set(kestrel_run_to_file ${CMAKE_SOURCE_DIR}/cmake/RunToFile.cmake)

# kestrel(1): prose from man/kestrel.1.in, commands and flags from the
# command table. Pages are installed compressed, as Debian wants them.
add_executable(make_man_page ${CMAKE_SOURCE_DIR}/man/make_man_page.cpp)
target_link_libraries(make_man_page PRIVATE cmd)
add_custom_command(
  OUTPUT ${kestrel_made}/kestrel.1 ${kestrel_made}/kestrel.1.gz
  COMMAND make_man_page ${CMAKE_SOURCE_DIR}/man/kestrel.1.in ${kestrel_made}/kestrel.1
  COMMAND ${CMAKE_COMMAND} -DOUT=${kestrel_made}/kestrel.1.gz
          "-DCMD=gzip;-9n;-c;${kestrel_made}/kestrel.1" -P ${kestrel_run_to_file}
  DEPENDS make_man_page ${CMAKE_SOURCE_DIR}/man/kestrel.1.in
  COMMENT "Writing kestrel(1)"
  VERBATIM)
add_custom_command(
  OUTPUT ${kestrel_made}/kestrel-sandbox.1.gz
  COMMAND ${CMAKE_COMMAND} -DOUT=${kestrel_made}/kestrel-sandbox.1.gz
          "-DCMD=gzip;-9n;-c;${CMAKE_SOURCE_DIR}/man/kestrel-sandbox.1" -P ${kestrel_run_to_file}
  DEPENDS ${CMAKE_SOURCE_DIR}/man/kestrel-sandbox.1
  VERBATIM)

# The completion scripts, as the built program prints them.
set(kestrel_completions)
foreach(shell bash zsh fish)
  add_custom_command(
    OUTPUT ${kestrel_made}/completion.${shell}
    COMMAND ${CMAKE_COMMAND} -DOUT=${kestrel_made}/completion.${shell}
            "-DCMD=$<TARGET_FILE:kestrel>;completion;${shell}" -P ${kestrel_run_to_file}
    DEPENDS kestrel
    COMMENT "Writing the ${shell} completion script"
    VERBATIM)
  list(APPEND kestrel_completions ${kestrel_made}/completion.${shell})
endforeach()

add_custom_target(kestrel_installed_files ALL
  DEPENDS ${kestrel_made}/kestrel.1.gz ${kestrel_made}/kestrel-sandbox.1.gz ${kestrel_completions})

install(FILES ${kestrel_made}/kestrel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT kestrel)
# Where each shell looks by itself.
install(FILES ${kestrel_made}/completion.bash DESTINATION
        ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions RENAME kestrel COMPONENT kestrel)
install(FILES ${kestrel_made}/completion.zsh DESTINATION
        ${CMAKE_INSTALL_DATAROOTDIR}/zsh/vendor-completions RENAME _kestrel COMPONENT kestrel)
install(FILES ${kestrel_made}/completion.fish DESTINATION
        ${CMAKE_INSTALL_DATAROOTDIR}/fish/vendor_completions.d RENAME kestrel.fish
        COMPONENT kestrel)

if(TARGET kestrel-sandbox)
  install(TARGETS kestrel-sandbox RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
          COMPONENT kestrel-sandbox)
  install(FILES ${kestrel_made}/kestrel-sandbox.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT kestrel-sandbox)
  # Its default seed, found beside the program once installed.
  install(FILES ${CMAKE_SOURCE_DIR}/sandbox/seed/demo.json
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/kestrel-sandbox COMPONENT kestrel-sandbox)
endif()

# Both pages render without a warning.
if(KESTREL_BUILD_TESTS)
  foreach(page ${kestrel_made}/kestrel.1 ${CMAKE_SOURCE_DIR}/man/kestrel-sandbox.1)
    get_filename_component(page_name ${page} NAME)
    add_test(NAME ManPage.RendersWithoutWarnings.${page_name}
             COMMAND sh -c "out=$(groff -ww -z -man \"$0\" 2>&1) && [ -z \"$out\" ] || { echo \"$out\"; exit 1; }"
                     ${page})
    set_tests_properties(ManPage.RendersWithoutWarnings.${page_name} PROPERTIES LABELS install)
  endforeach()
endif()
