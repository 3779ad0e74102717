# Run by CPack in the staging tree before the package is made: Debian wants manual pages and the
# changelog compressed with gzip -9n (no name or time stamp, so that the package is reproducible).
file(GLOB_RECURSE documents LIST_DIRECTORIES false
     "${CPACK_TEMPORARY_DIRECTORY}/usr/share/man/*"
     "${CPACK_TEMPORARY_DIRECTORY}/usr/share/doc/*/changelog")
foreach(document IN LISTS documents)
    if(NOT document MATCHES "\\.gz$")
        execute_process(COMMAND gzip -9nf "${document}" COMMAND_ERROR_IS_FATAL ANY)
    endif()
endforeach()
