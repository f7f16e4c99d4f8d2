/*
 * Manages the name lists inside a device record and releases the record. Each list is a fixed
 * array of strdup copies ended by null, and the colour and source lists have a parallel array with
 * the mode at the same index. The add functions fill both arrays together, match_source_mode goes
 * from name back to mode, and FreeDeviceRecord frees the names with the record.
 */
#include <cstdlib>
#include <cstring>

#include "Backend.h"

namespace {

// Puts a copy of `name` into the first empty slot of a null-terminated list of `slots` names.
template <typename Mode>
SANE_Status AddToList(SANE_String_Const* list, Mode* values, int slots, Mode mode, const char* name,
                      const char* who) {
    // `list` needs slots + 1 entries and `values` needs slots: filling index 3 of 4 writes the
    // terminator to list[4]. Duplicates are not looked for.
    for (int i = 0; i < slots; ++i) {
        if (list[i] != nullptr) continue;
        char* copy = strdup(name);
        // A failed copy ends in the same NO_MEM as a full list, with both arrays unchanged.
        if (copy == nullptr) break;
        list[i] = copy;
        values[i] = mode;
        list[i + 1] = nullptr;
        return SANE_STATUS_GOOD;
    }
    DBG(3, "%s: failed\n", who);
    return SANE_STATUS_NO_MEM;
}

void FreeList(SANE_String_Const* list, int slots) {
    for (int i = 0; i < slots; ++i) {
        std::free(const_cast<char*>(list[i]));
        // Nulling the slot lets the list be filled again and makes a second FreeList harmless.
        list[i] = nullptr;
    }
}

// "Disable", then "Enable" when the feature exists; each an own copy.
void InitStatusList(SANE_String_Const (&list)[3], int supported) {
    // Frees and nulls all three slots first, so the list can be rebuilt at any time and stays
    // null-terminated when "Enable" is left out.
    FreeList(list, 3);
    list[0] = strdup("Disable");
    if (supported) list[1] = strdup("Enable");
}

}  // namespace

SANE_Status add_color_mode(Halvyne_Device* dev, color_mode mode, const char* name) {
    return AddToList(dev->color_list, dev->color_list_num, 4, mode, name, "add_color_mode");
}

SANE_Status add_source_mode(Halvyne_Device* dev, source_mode mode, const char* name) {
    return AddToList(dev->source_list, dev->source_list_num, 6, mode, name, "add_source_mode");
}

// An unknown or null name gives HV_NORMAL, which a caller cannot tell from a real match for that
// mode.
source_mode match_source_mode(Halvyne_Device* dev, const char* name) {
    for (int i = 0; i < 6 && dev->source_list[i] != nullptr; ++i) {
        if (name != nullptr && std::strcmp(dev->source_list[i], name) == 0) return dev->source_list_num[i];
    }
    DBG(3, "match_source_mode: source mode invalid\n");
    return HV_NORMAL;
}

// Automatic detection counts as colour here and as neither gray nor black and white in the two
// functions below.
SANE_Bool color_mode_has_color(Halvyne_Scanner* /*s*/, color_mode mode) {
    return mode == HV_TRUECOLOR || mode == HV_AUTO_DETECTION;
}

SANE_Bool color_mode_has_gray(Halvyne_Scanner* /*s*/, color_mode mode) {
    return mode == HV_GRAYSCALE;
}

SANE_Bool color_mode_has_bw(Halvyne_Scanner* /*s*/, color_mode mode) {
    return mode == HV_THRESHOLDED;
}

// An empty list still holds the empty string: a string option is at least its terminating NUL.
size_t max_string_size(const SANE_String_Const* list) {
    size_t size = 1;
    for (; list != nullptr && *list != nullptr; ++list) {
        // The terminator is counted: "Gray" and "Lineart" give 8.
        const size_t length = std::strlen(*list) + 1;
        if (length > size) size = length;
    }
    return size;
}

void Init_ultrasonic_status_list(Halvyne_Device* dev, int supported) {
    InitStatusList(dev->ultrasonic_status_list, supported);
}

void Init_powersaving_status_list(Halvyne_Device* dev, int supported) {
    InitStatusList(dev->powersaving_status_list, supported);
}

void Init_poweroff_status_list(Halvyne_Device* dev, int supported) {
    InitStatusList(dev->poweroff_status_list, supported);
}

// The strings and the record itself have to come from the malloc family. A null record is
// accepted, and so are null strings, since free ignores null.
void FreeDeviceRecord(Halvyne_Device* dev) {
    if (dev == nullptr) return;
    std::free(const_cast<char*>(dev->sane.name));
    std::free(const_cast<char*>(dev->sane.vendor));
    std::free(const_cast<char*>(dev->sane.model));
    std::free(const_cast<char*>(dev->sane.type));
    // The counts are whole array sizes, terminator included: 5 for the 4 colour slots, 7 for the 6
    // source slots.
    FreeList(dev->color_list, 5);
    FreeList(dev->source_list, 7);
    FreeList(dev->ultrasonic_status_list, 3);
    FreeList(dev->additional_length_detection_status_list, 3);
    FreeList(dev->poweroff_status_list, 3);
    FreeList(dev->powersaving_status_list, 3);
    std::free(dev);
}
