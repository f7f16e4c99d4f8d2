# Reads models.tsv into a C header of constants and a table (orlix_usb_ids.h).
# orlix_read_usb_models(<tsv> <out-prefix>) sets <out-prefix>_COUNT and, per row i,
# <out-prefix>_<i>_{MODEL,VID,PID,PERSONALITY,CLASS,MANUFACTURER,PRODUCT,SERIES,GROUP,BUILD}.
function(orlix_read_usb_models tsv prefix)
  file(STRINGS ${tsv} lines ENCODING UTF-8)
  set(n 0)
  foreach(line IN LISTS lines)
    if(line MATCHES "^#" OR line STREQUAL "")
      continue()
    endif()
    string(REPLACE "\t" ";" cols "${line}")
    list(LENGTH cols ncols)
    if(NOT ncols EQUAL 10)
      message(FATAL_ERROR "${tsv}: expected 10 tab-separated columns in line: ${line}")
    endif()
    list(GET cols 0 model)
    list(GET cols 1 vid)
    list(GET cols 2 pid)
    if(NOT vid MATCHES "^0x[0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f]$" OR
       NOT pid MATCHES "^0x[0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f]$")
      message(FATAL_ERROR "${tsv}: IDs must be 0x and four hex digits in line: ${line}")
    endif()
    list(GET cols 7 series)
    list(GET cols 8 group)
    if(NOT series MATCHES "^(0|1|2|4|5|6|7|9|10)$" OR NOT group MATCHES "^[0-5]$")
      message(FATAL_ERROR "${tsv}: crop series must be 0, 1, 2, 4-7, 9 or 10 and group 0-5 in line: ${line}")
    endif()
    list(GET cols 3 personality)
    list(GET cols 9 build)
    if((personality STREQUAL "hv" AND NOT build MATCHES "^(canonical|usb0|branch)$") OR
       (NOT personality STREQUAL "hv" AND NOT build STREQUAL "-"))
      message(FATAL_ERROR "${tsv}: build must be canonical, usb0 or branch for hv rows and - otherwise in line: ${line}")
    endif()
    set(fields MODEL VID PID PERSONALITY CLASS MANUFACTURER PRODUCT SERIES GROUP BUILD)
    foreach(i RANGE 9)
      list(GET cols ${i} value)
      list(GET fields ${i} field)
      set(${prefix}_${n}_${field} "${value}" PARENT_SCOPE)
    endforeach()
    math(EXPR n "${n} + 1")
  endforeach()
  set(${prefix}_COUNT ${n} PARENT_SCOPE)
endfunction()

function(orlix_write_usb_ids_header tsv header)
  orlix_read_usb_models(${tsv} M)
  set(rows "")
  set(defines "")
  math(EXPR last "${M_COUNT} - 1")
  foreach(i RANGE ${last})
    string(MAKE_C_IDENTIFIER "${M_${i}_MODEL}" id)
    string(TOUPPER "${id}" id)
    string(APPEND defines "#define ORLIX_USB_PID_${id} ${M_${i}_PID}\n")
    string(APPEND rows "    {\"${M_${i}_MODEL}\", ${M_${i}_VID}, ${M_${i}_PID}, \"${M_${i}_PERSONALITY}\", "
                       "\"${M_${i}_CLASS}\", \"${M_${i}_MANUFACTURER}\", \"${M_${i}_PRODUCT}\"},\n")
  endforeach()
  set(content "/* Generated from product/models.tsv; do not edit. */
#ifndef ORLIX_USB_IDS_H
#define ORLIX_USB_IDS_H

#include <stdint.h>

#define ORLIX_USB_VENDOR_ID ${M_0_VID}
${defines}
typedef struct OrlixUsbModel {
    const char *model;
    uint16_t vendorId;
    uint16_t productId;
    const char *personality;
    const char *driverClass;
    const char *manufacturer;
    const char *product;
} OrlixUsbModel;

static const OrlixUsbModel kOrlixUsbModels[] = {
${rows}};

#define ORLIX_USB_MODEL_COUNT (sizeof(kOrlixUsbModels) / sizeof(kOrlixUsbModels[0]))

#endif
")
  file(CONFIGURE OUTPUT ${header} CONTENT "${content}" @ONLY)
endfunction()

# Writes the crop engine's model table (vendor and product ID, series, group) as a C++ header; rows
# without a series or group are left out.
function(orlix_write_crop_models_header tsv header)
  orlix_read_usb_models(${tsv} M)
  set(rows "")
  math(EXPR last "${M_COUNT} - 1")
  foreach(i RANGE ${last})
    if(NOT M_${i}_SERIES STREQUAL "0" OR NOT M_${i}_GROUP STREQUAL "0")
      string(APPEND rows "    {${M_${i}_VID}, ${M_${i}_PID}, ${M_${i}_SERIES}, ${M_${i}_GROUP}},\n")
    endif()
  endforeach()
  set(content "// Generated from product/models.tsv; do not edit.
#pragma once

#include \"crop/CDCModelRow.h\"

// A first row that matches nothing keeps the array non-empty.
inline constexpr CDCModelRow kCdcModelTable[] = {
    {0, 0, 0, 0},
${rows}};
")
  file(CONFIGURE OUTPUT ${header} CONTENT "${content}" @ONLY)
endfunction()

# Writes the backend's device-list file ("DeviceList_orlix.conf" format: a quoted model name,
# then the vendor and product ID in hexadecimal) from the table.
function(orlix_write_device_list tsv out)
  orlix_read_usb_models(${tsv} M)
  set(content "# Generated from product/models.tsv; do not edit.\n")
  math(EXPR last "${M_COUNT} - 1")
  foreach(i RANGE ${last})
    string(APPEND content "\"${M_${i}_MODEL}\" ${M_${i}_VID} ${M_${i}_PID}\n")
  endforeach()
  file(CONFIGURE OUTPUT ${out} CONTENT "${content}" @ONLY)
endfunction()

# Writes the udev rule that gives the logged-in user the models' USB devices (uaccess) from the table.
function(orlix_write_udev_rules tsv out)
  orlix_read_usb_models(${tsv} M)
  set(content "# Generated from product/models.tsv; do not edit.\n"
              "# The scanners of the OrlixScan drivers belong to the user at the seat.\n")
  math(EXPR last "${M_COUNT} - 1")
  foreach(i RANGE ${last})
    string(SUBSTRING "${M_${i}_VID}" 2 4 vid)
    string(SUBSTRING "${M_${i}_PID}" 2 4 pid)
    string(TOLOWER "${vid}" vid)
    string(TOLOWER "${pid}" pid)
    string(APPEND content "SUBSYSTEM==\"usb\", ENV{DEVTYPE}==\"usb_device\", ATTR{idVendor}==\"${vid}\", "
                          "ATTR{idProduct}==\"${pid}\", ENV{libsane_matched}=\"yes\", TAG+=\"uaccess\"\n")
  endforeach()
  string(JOIN "" content ${content})
  file(CONFIGURE OUTPUT ${out} CONTENT "${content}" @ONLY)
endfunction()
