# qm_add_child_directories: the listed folders are added in order, and a listed folder without a
# CMakeLists.txt stops the configure with its name instead of being skipped.
file(REMOVE_RECURSE "${WORK}")

function(configure name folders result_var output_var)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -S "${FIXTURE}" -B "${WORK}/${name}" -G Ninja
            "-DQM_CMAKE_DIR=${QM_CMAKE_DIR}" "-DFOLDERS=${folders}"
        RESULT_VARIABLE result
        OUTPUT_VARIABLE output
        ERROR_VARIABLE output)
    set(${result_var} "${result}" PARENT_SCOPE)
    set(${output_var} "${output}" PARENT_SCOPE)
endfunction()

configure(listed "built" result output)
if(NOT result EQUAL 0 OR NOT output MATCHES "added: built")
    message(FATAL_ERROR "a listed folder with a CMakeLists.txt should be added:\n${output}")
endif()

configure(missing "built;no_build_file" result output)
if(result EQUAL 0)
    message(FATAL_ERROR "a listed folder without a CMakeLists.txt should stop the configure:\n${output}")
endif()
if(NOT output MATCHES "no_build_file/CMakeLists.txt")
    message(FATAL_ERROR "the failure should name the folder's missing CMakeLists.txt:\n${output}")
endif()
