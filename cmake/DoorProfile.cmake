# The door's profile between the training build and this build (run with cmake -P):
#   STEP=clear  removes the counts of earlier training calls from both builds;
#   STEP=copy   copies the counts the training calls wrote beside the training build's objects to
#               the same places beside this build's objects, where the compiler looks for them.
foreach(target IN ITEMS platform door zmbdoor)
  if(STEP STREQUAL "clear")
    file(GLOB_RECURSE old "${FROM}/CMakeFiles/${target}.dir/*.gcda" "${TO}/CMakeFiles/${target}.dir/*.gcda")
    if(old)
      file(REMOVE ${old})
    endif()
  elseif(STEP STREQUAL "copy")
    file(GLOB_RECURSE counts RELATIVE "${FROM}/CMakeFiles/${target}.dir" "${FROM}/CMakeFiles/${target}.dir/*.gcda")
    foreach(count IN LISTS counts)
      configure_file("${FROM}/CMakeFiles/${target}.dir/${count}" "${TO}/CMakeFiles/${target}.dir/${count}" COPYONLY)
    endforeach()
  else()
    message(FATAL_ERROR "STEP must be clear or copy")
  endif()
endforeach()
