# The plain form's static library, shared by the reference tests and the
# benchmark; defined once, by whichever folder comes first.
if(NOT TARGET vornel_plain_form)
  set(_plain_dir ${CMAKE_CURRENT_LIST_DIR})
  add_library(vornel_plain_form STATIC
    ${_plain_dir}/plain_driver.cpp
    ${_plain_dir}/plain_element.cpp
    ${_plain_dir}/plain_geometry.cpp
    ${_plain_dir}/plain_series.cpp
    ${_plain_dir}/plain_setup.cpp)
  target_include_directories(vornel_plain_form PUBLIC ${_plain_dir})
  target_link_libraries(vornel_plain_form PUBLIC m)
endif()
