# One driver library per model of the HV generation: the model's device table, every exported entry
# and what they need of the layers below, in the variant of the row's build (product/models.tsv).
# Driver libraries land in one folder, named "<model>_x64.so.1.0" as the backend looks them up.
set(ORLIX_DRIVER_OUTPUT_DIR ${CMAKE_BINARY_DIR}/drivers CACHE INTERNAL "Folder of the built HV drivers")
set(ORLIX_HV_DRIVER_MAP ${CMAKE_CURRENT_SOURCE_DIR}/HVDrv.map CACHE INTERNAL "Version script of the HV drivers")

# hvdrv_set_build(target build class): the variant sources `target` takes for a build of `class`:
# usb0 the transport and the raw-data read on libusb-0.1; branch its rules (device/BuildRules.h) and,
# registered for CModelCW, the calibration pair that holds the I/O lock across calls; canonical none.
# libusb-0.1 keeps its bus list for the life of the process, so the usb0 library, and with it the
# library, stays loaded once loaded (-z nodelete).
function(hvdrv_set_build target build class)
  if(build STREQUAL "usb0")
    set_target_properties(${target} PROPERTIES ORLIX_HV_TRANSPORT libusb0 ORLIX_HV_RAW_DATA libusb0)
    target_link_options(${target} PRIVATE "LINKER:-z,nodelete")
  elseif(build STREQUAL "branch")
    set_target_properties(${target} PROPERTIES ORLIX_HV_BUILD branch)
    if(class STREQUAL "CModelCW")
      set_target_properties(${target} PROPERTIES ORLIX_HV_CALIBRATION branch)
    endif()
  endif()
endfunction()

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
  hvdrv_set_build(${model}_x64 ${HVM_${i}_BUILD} ${HVM_${i}_CLASS})
  set_target_properties(${model}_x64 PROPERTIES
    PREFIX "" SUFFIX ".so.1.0" NO_SONAME ON
    LIBRARY_OUTPUT_DIRECTORY ${ORLIX_DRIVER_OUTPUT_DIR})
  list(APPEND drivers ${model}_x64)
endforeach()
set(ORLIX_HV_DRIVERS "${drivers}" CACHE INTERNAL "HV driver library targets")
