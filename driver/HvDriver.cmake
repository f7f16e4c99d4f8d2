# The HV interface, the device manager and the model classes, and one driver library per model.
add_subdirectory(jpeg-edition)

add_library(hvdrv_api OBJECT
  entries/hvapi.cpp
  entries/hvscan.cpp
  job/ScanParameterLog.cpp
  entries/hvnvm.cpp
  device/DeviceAbility.cpp
  pipeline/CLumetra.cpp
  device/CLLDMemoryManager.cpp
  device/JpegDefaultTables.cpp
  device/CDeviceDescription.cpp
  device/CScannerManagerItems.cpp
  device/CScanner.cpp
  device/ScanParameterDerivation.cpp
  device/WindowDescriptor.cpp
  job/CheckScanParameter.cpp
  job/StartJob.cpp
  device/StageChains.cpp
  device/GammaAdjust.cpp
  job/Calibration.cpp
  job/GammaTables.cpp
  job/Background.cpp
  job/BackgroundRaster.cpp
  pipeline/ReadingThread.cpp
  pipeline/ReadingThreadEnds.cpp
  pipeline/SideDelivery.cpp
  pipeline/PipelineThreads.cpp
  pipeline/ReadScan.cpp
  pipeline/APReadThread.cpp
  pipeline/PageFrame.cpp
  device/models/ModelGammaAndChains.cpp
  device/models/ModelDerivation.cpp
  device/models/ModelFeatures.cpp
  device/models/CModelAH.cpp
  device/models/CModelAC.cpp
  device/models/CModelAC_DPI200with300X200.cpp
  device/models/CModelCY.cpp
  device/models/CModelAD.cpp
  device/models/CModelBG.cpp
  device/models/CModelAG.cpp
  device/models/CModelBQ.cpp
  device/models/CModelDuplex7Line.cpp
  device/models/CModelCE.cpp
  device/models/CModelCS.cpp
  device/models/CModelCW.cpp
  device/models/CModelAB.cpp)
target_link_libraries(hvdrv_api PUBLIC hvdrv_core lumetra_jpeg_edition)
set_target_properties(hvdrv_api PROPERTIES
  POSITION_INDEPENDENT_CODE ON
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)

# Driver libraries land in one folder, named "<model>_x64.so.1.0" as the backend looks them up.
set(ORLIX_DRIVER_OUTPUT_DIR ${CMAKE_BINARY_DIR}/drivers CACHE INTERNAL "Folder of the built HV drivers")
set(ORLIX_HV_DRIVER_MAP ${CMAKE_CURRENT_SOURCE_DIR}/HVDrv.map CACHE INTERNAL "Version script of the HV drivers")
include(${PROJECT_SOURCE_DIR}/virtual-scanner/cmake/OrlixUsbIds.cmake)
orlix_read_usb_models(${PROJECT_SOURCE_DIR}/virtual-scanner/models.tsv HVM)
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
  target_link_libraries(hvdrv_table_${model} PRIVATE hvdrv_api orlix_usb_ids)
  set_target_properties(hvdrv_table_${model} PROPERTIES CXX_VISIBILITY_PRESET hidden)
  orlix_shared_library(${model}_x64 ${ORLIX_HV_DRIVER_MAP}
    $<TARGET_OBJECTS:hvdrv_table_${model}> $<TARGET_OBJECTS:hvdrv_api> $<TARGET_OBJECTS:lumetra_jpeg_edition>)
  target_link_libraries(${model}_x64 PRIVATE hvdrv_core)
  set_target_properties(${model}_x64 PROPERTIES
    PREFIX "" SUFFIX ".so.1.0" NO_SONAME ON
    LIBRARY_OUTPUT_DIRECTORY ${ORLIX_DRIVER_OUTPUT_DIR})
  list(APPEND drivers ${model}_x64)
endforeach()
set(ORLIX_HV_DRIVERS "${drivers}" CACHE INTERNAL "HV driver library targets")
