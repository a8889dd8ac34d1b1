# Manual pages and bash completion files of the command-line programs, made
# at build time from each program's --help (help2man for the page, our
# script for the completion), so that neither can drift from the options.
#
#   velka_cli_docs(TARGET "one-line description")
# writes man/<name>.1 and completions/<name> under the build folder; the
# install puts them in share/man/man1 and share/bash-completion/completions.
find_program(VELKA_HELP2MAN help2man REQUIRED)
set_property(GLOBAL PROPERTY VELKA_CLI_DOCS "")

function(velka_cli_docs target description)
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  set(page ${PROJECT_BINARY_DIR}/man/${name}.1)
  set(completion ${PROJECT_BINARY_DIR}/completions/${name})
  # The programs run here: no leak report of a sanitizer build on --help.
  set(run_env ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen)
  add_custom_command(
    OUTPUT ${page} ${completion}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man ${PROJECT_BINARY_DIR}/completions
    COMMAND ${run_env} ${VELKA_HELP2MAN} --no-info --no-discard-stderr -n "${description}" -o ${page}
            $<TARGET_FILE:${target}>
    COMMAND ${run_env} bash ${PROJECT_SOURCE_DIR}/cmake/bash_completion.sh $<TARGET_FILE:${target}> ${name}
            ${completion}
    DEPENDS ${target} ${PROJECT_SOURCE_DIR}/cmake/bash_completion.sh
    COMMENT "Manual page and completion of ${name}"
    VERBATIM)
  add_custom_target(${target}-docs ALL DEPENDS ${page} ${completion})
  set_property(GLOBAL APPEND PROPERTY VELKA_CLI_DOCS ${name})
endfunction()
