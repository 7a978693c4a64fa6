# Run by CPack on its staging tree before the package is made, to leave the
# files as a Debian package needs them:
# - directories rwxr-xr-x: the install makes them through mkdir, which the
#   builder's umask cuts down;
# - no .comment sections in the programs (the compilers' notes, which
#   nothing reads at run time), as dh_strip leaves them.
file(GLOB_RECURSE entries LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(entry ${entries})
  if(IS_DIRECTORY ${entry} AND NOT IS_SYMLINK ${entry})
    file(CHMOD ${entry} DIRECTORY_PERMISSIONS
         OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()

# The build's own objcopy: a cross build's programs are not in the host's
# object format.
set(objcopy objcopy)
if(CPACK_ARCWARES_OBJCOPY)
  set(objcopy ${CPACK_ARCWARES_OBJCOPY})
endif()
file(GLOB_RECURSE programs "${CPACK_TEMPORARY_DIRECTORY}/*/bin/*")
foreach(program ${programs})
  execute_process(COMMAND ${objcopy} --remove-section=.comment ${program} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${objcopy} failed on ${program}")
  endif()
endforeach()
