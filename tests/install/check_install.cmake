# Installs the build into a scratch prefix and checks that the program, its
# desktop entry and its icon land where a desktop's application menu finds
# them, its manual page where man finds it, and that the installed program
# runs.
#   cmake -DBUILD_DIR=... -DPREFIX=... [-DCONFIG=...] -P check_install.cmake
# CONFIG names the configuration to install from a multi-config build.

file(REMOVE_RECURSE "${PREFIX}")
set(config_switch)
if(CONFIG)
    set(config_switch --config "${CONFIG}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}" ${config_switch}
                RESULT_VARIABLE installed OUTPUT_QUIET)
if(NOT installed EQUAL 0)
    message(FATAL_ERROR "cmake --install failed")
endif()

foreach(path bin/rostrel share/applications/rostrel.desktop share/icons/hicolor/scalable/apps/rostrel.svg
             share/man/man1/rostrel.1)
    if(NOT EXISTS "${PREFIX}/${path}")
        message(FATAL_ERROR "not installed: ${path}")
    endif()
endforeach()

file(STRINGS "${PREFIX}/share/applications/rostrel.desktop" entry)
foreach(line "[Desktop Entry]" "Type=Application" "Name=Rostrel" "Exec=rostrel" "Icon=rostrel")
    list(FIND entry "${line}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "desktop entry lacks: ${line}")
    endif()
endforeach()

execute_process(COMMAND "${PREFIX}/bin/rostrel" --version OUTPUT_VARIABLE version RESULT_VARIABLE ran)
if(NOT ran EQUAL 0 OR NOT version MATCHES "^rostrel [0-9]")
    message(FATAL_ERROR "installed program does not run: ${version}")
endif()
