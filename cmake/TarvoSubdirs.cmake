# Every folder below tests/ and bench/ that has a CMakeLists.txt is picked up, so
# each area keeps its own test list.
function(tarvo_add_subdirectories base)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${base} ${base}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${base}/${child} AND EXISTS ${base}/${child}/CMakeLists.txt)
      add_subdirectory(${base}/${child})
    endif()
  endforeach()
endfunction()
