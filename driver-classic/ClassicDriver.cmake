# One classic driver library per "classic" row of product/models.tsv ("<model>_x64.so.1.0", beside the
# HV drivers): the entries, the row's device table and, for the models whose build has the JPEG part,
# the image library's JPEG-only edition with its exports.
set(ORLIX_CLASSIC_JPEG_CLASSES CModelAE)
set(ORLIX_CLASSIC_DRIVER_MAP ${CMAKE_CURRENT_SOURCE_DIR}/include/HVDrvClassic.map CACHE INTERNAL
    "Version script of the classic drivers without the JPEG part")
set(ORLIX_CLASSIC_JPEG_DRIVER_MAP ${CMAKE_CURRENT_SOURCE_DIR}/include/HVDrvClassicJpeg.map CACHE INTERNAL
    "Version script of the classic drivers with the JPEG part")
orlix_read_usb_models(${ORLIX_USB_IDS_TSV} CLM)
set(drivers "")
math(EXPR last "${CLM_COUNT} - 1")
foreach(i RANGE ${last})
  if(NOT CLM_${i}_PERSONALITY STREQUAL "classic")
    continue()
  endif()
  set(model ${CLM_${i}_MODEL})
  add_library(classic_table_${model} OBJECT device/DeviceTable.cpp)
  target_compile_definitions(classic_table_${model} PRIVATE ORLIX_DRIVER_PID=${CLM_${i}_PID}
                             ORLIX_DRIVER_CLASS=${CLM_${i}_CLASS})
  target_link_libraries(classic_table_${model} PRIVATE hvdrv_core_headers orlix_usb_ids orlix_classic_interface)
  set_target_properties(classic_table_${model} PROPERTIES CXX_VISIBILITY_PRESET hidden POSITION_INDEPENDENT_CODE ON)
  if(CLM_${i}_CLASS IN_LIST ORLIX_CLASSIC_JPEG_CLASSES)
    orlix_shared_library(${model}_x64 ${ORLIX_CLASSIC_JPEG_DRIVER_MAP}
      entries/JpegPart.cpp $<TARGET_OBJECTS:classic_table_${model}> $<TARGET_OBJECTS:lumetra_jpeg_edition>)
    target_link_libraries(${model}_x64 PRIVATE hvdrv_codec)
  else()
    orlix_shared_library(${model}_x64 ${ORLIX_CLASSIC_DRIVER_MAP}
      entries/NoJpegPart.cpp $<TARGET_OBJECTS:classic_table_${model}>)
  endif()
  target_link_libraries(${model}_x64 PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,classic_entries>")
  set_target_properties(${model}_x64 PROPERTIES
    PREFIX "" SUFFIX ".so.1.0" NO_SONAME ON
    LIBRARY_OUTPUT_DIRECTORY ${ORLIX_DRIVER_OUTPUT_DIR})
  list(APPEND drivers ${model}_x64)
endforeach()
set(ORLIX_CLASSIC_DRIVERS "${drivers}" CACHE INTERNAL "Classic driver library targets")
