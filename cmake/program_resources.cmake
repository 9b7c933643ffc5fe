# Windows resources of each program: a version resource (what a file's
# properties show: product, version, description) and the application
# manifest.  One call per program:
#
#   mft_program_resources(<target> "<what the program does>")
#
# Elsewhere it does nothing.  The product name and version are the top
# CMakeLists.txt's.

function(mft_program_resources target description)
  if(NOT WIN32)
    return()
  endif()
  set(RC_NAME ${target})
  set(RC_DESCRIPTION ${description})
  set(RC_MANIFEST ${PROJECT_SOURCE_DIR}/cmake/program.manifest)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/generated/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/program.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  # tests/resources checks every program named here.
  set_property(GLOBAL APPEND PROPERTY MFT_PROGRAMS ${target})
  # The resource compiler does not see the manifest as an input of its own.
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${RC_MANIFEST})
endfunction()
