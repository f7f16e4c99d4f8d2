# One driver library per model of the HV generation: the model's device table, every exported entry
# and what they need of the layers below.
# Driver libraries land in one folder, named "<model>_x64.so.1.0" as the backend looks them up.
set(ORLIX_DRIVER_OUTPUT_DIR ${CMAKE_BINARY_DIR}/drivers CACHE INTERNAL "Folder of the built HV drivers")
set(ORLIX_HV_DRIVER_MAP ${CMAKE_CURRENT_SOURCE_DIR}/HVDrv.map CACHE INTERNAL "Version script of the HV drivers")
orlix_read_usb_models(${ORLIX_USB_IDS_TSV} HVM)
set(ORLIX_HV_DRIVERS "" CACHE INTERNAL "HV driver library targets")
set(drivers "")
math(EXPR last "${HVM_COUNT} - 1")
foreach(i RANGE ${last})
  if(NOT HVM_${i}_PERSONALITY STREQUAL "hv" OR HVM_${i}_CLASS STREQUAL "-")
    continue()
  endif()
  set(model ${HVM_${i}_MODEL})
  add_library(hvdrv_table_${model} OBJECT device/models/DeviceTable.cpp)
  target_compile_definitions(hvdrv_table_${model} PRIVATE
    ORLIX_DRIVER_PID=${HVM_${i}_PID} ORLIX_DRIVER_CLASS=${HVM_${i}_CLASS})
  target_link_libraries(hvdrv_table_${model} PRIVATE hvdrv_device orlix_usb_ids)
  set_target_properties(hvdrv_table_${model} PROPERTIES CXX_VISIBILITY_PRESET hidden)
  orlix_shared_library(${model}_x64 ${ORLIX_HV_DRIVER_MAP}
    $<TARGET_OBJECTS:hvdrv_table_${model}> $<TARGET_OBJECTS:lumetra_jpeg_edition>)
  target_link_libraries(${model}_x64 PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,hvdrv_entries>")
  set_target_properties(${model}_x64 PROPERTIES
    PREFIX "" SUFFIX ".so.1.0" NO_SONAME ON
    LIBRARY_OUTPUT_DIRECTORY ${ORLIX_DRIVER_OUTPUT_DIR})
  list(APPEND drivers ${model}_x64)
endforeach()
set(ORLIX_HV_DRIVERS "${drivers}" CACHE INTERNAL "HV driver library targets")
