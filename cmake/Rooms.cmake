# Keeps the arrows between the folders pointing down: a folder's files may include nothing of the
# folders named, which sit above it (or, for the check, make what it checks). Read at configure
# time, so an include that reaches up stops the build before anything compiles.
function(kestrin_room_includes_none_of reason)
    file(GLOB files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h
         ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    list(JOIN ARGN "|" folders)
    foreach(file IN LISTS files)
        file(STRINGS ${file} reaching_up REGEX "#include \"(${folders})/")
        if(reaching_up)
            message(FATAL_ERROR "${file} ${reason}: ${reaching_up}")
        endif()
    endforeach()
endfunction()
