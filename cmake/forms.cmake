# rostrel_share_forms(TARGET)
# The window classes inherit their generated forms, so their public headers
# include the ui_*.h headers that AUTOUIC writes into TARGET's autogen
# folder. This hands that folder on to every target that links TARGET, in
# the layout of the generator at hand: one include folder, or one per
# configuration for multi-config generators.
function(rostrel_share_forms target)
    set(autogen "${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen")
    set_target_properties(${target} PROPERTIES AUTOGEN_BUILD_DIR "${autogen}")
    get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
    if(multi_config)
        target_include_directories(${target} INTERFACE "${autogen}/include_$<CONFIG>")
    else()
        target_include_directories(${target} INTERFACE "${autogen}/include")
    endif()
endfunction()
