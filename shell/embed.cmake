# zavlink_embed_files(<output.inc> <file>...): writes the files' bytes as C
# arrays (kPng_<stem>) into a header that a resource source includes, so the
# images live inside the program; regenerated when a file changes.
# Included by each program's build (the server's is read before this folder's).
include_guard(GLOBAL)

function(zavlink_embed_files output)
  set(script ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/embed_files.cmake)
  list(JOIN ARGN "|" files)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${output} "-DFILES=${files}" -P ${script}
    DEPENDS ${ARGN} ${script}
    COMMENT "Embedding images into ${output}"
    VERBATIM)
endfunction()
