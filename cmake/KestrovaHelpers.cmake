# Helpers shared by every folder of the tree.

# Adds every subdirectory of `dir` that has a CMakeLists.txt, so that a new
# module or test folder joins the build without editing its parent.
function(kestrova_add_subdirectories dir)
  file(GLOB children LIST_DIRECTORIES true "${dir}/*")
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY "${child}" AND EXISTS "${child}/CMakeLists.txt")
      add_subdirectory("${child}")
    endif()
  endforeach()
endfunction()

# The sources of a library: every .cpp below `dir`, except test folders.
function(kestrova_collect_sources out dir)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.c")
  list(FILTER found EXCLUDE REGEX "/tests/")
  list(SORT found)
  set(${out} ${found} PARENT_SCOPE)
endfunction()
