# What "cmake --install" puts in place, under the prefix:
#
#   bin/nubrio                  -> ../libexec/velka/nubrio (a link)
#   bin/script-runner, bin/velka-sample-images, bin/lumo-input (with
#                               share/man/man1/lumo-input.1)
#   libexec/velka/nubrio        the program; beside it pgnuplot and the
#                               folder writeFile it looks for (its own folder)
#   lib/velka/                  the project's private shared libraries
#   lib/liblumo.so.1.<minor>.<patch>, its SONAME link liblumo.so.1 and the
#                               link liblumo.so: LUMO, with include/lumo/lumo.h,
#                               include/lumo/lumo_draw.h and lib/pkgconfig/lumo.pc
#   lib/udev/rules.d/70-velka.rules
#   share/applications/nubrio.desktop, share/icons/hicolor/32x32/apps/nubrio.png
#
# (lib is CMAKE_INSTALL_LIBDIR.) Every path stays relative to the prefix, so
# "cmake --install build --prefix DIR" and DESTDIR work; the libraries are
# found through RUNPATHs relative to each file ($ORIGIN).
include(GNUInstallDirs)

# The shared library target that builds liblumo.so, and pgnuplot: a program
# target, or a file the build writes, named by the global property
# VELKA_PGNUPLOT_FILE (set_property(GLOBAL PROPERTY VELKA_PGNUPLOT_FILE path)).
# Each is installed once it exists.
set(VELKA_LUMO_TARGET lumo CACHE STRING "target of liblumo.so")
set(VELKA_PGNUPLOT_TARGET pgnuplot CACHE STRING "target of the pgnuplot program")
get_property(_pgnuplot_file GLOBAL PROPERTY VELKA_PGNUPLOT_FILE)
# udev reads <prefix>/lib/udev/rules.d only for the prefix /usr; other
# prefixes: copy the rule to /etc/udev/rules.d (README).
set(VELKA_UDEV_RULES_DIR lib/udev/rules.d CACHE STRING "where the udev rules go, under the prefix")

set(_program_dir ${CMAKE_INSTALL_LIBEXECDIR}/velka)
set(_private_lib_dir ${CMAKE_INSTALL_LIBDIR}/velka)

# RUNPATH from a folder under the prefix to the library folders.
function(_velka_runpath out from)
  set(paths)
  foreach(to ${_private_lib_dir} ${CMAKE_INSTALL_LIBDIR})
    file(RELATIVE_PATH rel /prefix/${from} /prefix/${to})
    string(REGEX REPLACE "/$" "" rel "${rel}")
    if(rel STREQUAL "")
      list(APPEND paths "$ORIGIN")
    else()
      list(APPEND paths "$ORIGIN/${rel}")
    endif()
  endforeach()
  set(${out} "${paths}" PARENT_SCOPE)
endfunction()

function(_velka_install target destination)
  _velka_runpath(runpath ${destination})
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "${runpath}")
  install(TARGETS ${target} RUNTIME DESTINATION ${destination} LIBRARY DESTINATION ${destination})
endfunction()

foreach(lib velka_platform cmd)
  _velka_install(${lib} ${_private_lib_dir})
endforeach()
foreach(tool script-runner velka-sample-images)
  _velka_install(${tool} ${CMAKE_INSTALL_BINDIR})
endforeach()

if(TARGET nubrio)
  _velka_install(nubrio ${_program_dir})
  file(RELATIVE_PATH _nubrio_link /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${_program_dir}/nubrio)
  install(CODE "
    set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(MAKE_DIRECTORY \"\${bin}\")
    message(STATUS \"Installing: \${bin}/nubrio -> ${_nubrio_link}\")
    file(CREATE_LINK \"${_nubrio_link}\" \"\${bin}/nubrio\" SYMBOLIC)")
  install(FILES ${PROJECT_SOURCE_DIR}/nubrio/resources/nubrio.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  get_target_property(_icon_dir nubrio-icon-png BINARY_DIR)
  install(FILES ${_icon_dir}/nubrio.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps)
endif()
if(TARGET ${VELKA_PGNUPLOT_TARGET})
  _velka_install(${VELKA_PGNUPLOT_TARGET} ${_program_dir})
elseif(_pgnuplot_file)
  install(PROGRAMS ${_pgnuplot_file} DESTINATION ${_program_dir} RENAME pgnuplot)
endif()

install(FILES ${PROJECT_SOURCE_DIR}/udev/70-velka.rules DESTINATION ${VELKA_UDEV_RULES_DIR})

# LUMO for other hosts: the C headers under include/lumo (hosts write
# #include <lumo/lumo.h>) and a pkg-config file of the project's version whose
# paths are relative to where it lies, so the installed tree can move.
set(_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH _pc_to_prefix /prefix/${_pc_dir} /prefix)
string(REGEX REPLACE "/$" "" _pc_to_prefix "${_pc_to_prefix}")
set(LUMO_PC_PREFIX "\${pcfiledir}/${_pc_to_prefix}")
configure_file(${PROJECT_SOURCE_DIR}/lumo/lumo.pc.in ${PROJECT_BINARY_DIR}/lumo.pc @ONLY)
install(FILES ${PROJECT_SOURCE_DIR}/lumo/include/lumo.h ${PROJECT_SOURCE_DIR}/lumo/include/lumo_draw.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/lumo)
install(FILES ${PROJECT_BINARY_DIR}/lumo.pc DESTINATION ${_pc_dir})
if(TARGET ${VELKA_LUMO_TARGET})
  _velka_install(${VELKA_LUMO_TARGET} ${CMAKE_INSTALL_LIBDIR})
  # Its uinput rule (udev/71-velka-uinput.rules) is not installed: see README.
  if(TARGET lumo-input)
    _velka_install(lumo-input ${CMAKE_INSTALL_BINDIR})
    get_property(_lumo_input_man GLOBAL PROPERTY VELKA_LUMO_INPUT_MAN)
    if(_lumo_input_man)
      install(FILES ${_lumo_input_man} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endif()
  endif()
endif()
if(TARGET ${VELKA_PGNUPLOT_TARGET} OR _pgnuplot_file)
  set(VELKA_INSTALLS_PGNUPLOT 1)
else()
  set(VELKA_INSTALLS_PGNUPLOT 0)
endif()
