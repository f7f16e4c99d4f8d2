"""The 93 options of a freshly opened virtual scanner "first" (scenarios/first.vscan: HV interface,
feeder only with duplex, front and back, base 300 dpi, 8.5 x 14 inch, no power management, counters
321, 4567, 0 and 0xFFFFFFFF), compared with what python3-sane reads from the backend."""
import sys

import sane

BOOL, INT, FIXED, STRING, BUTTON, GROUP = range(6)
NONE, PIXEL, BIT, MM, DPI, PERCENT = range(6)
S, D, I, A = 1, 4, 32, 64


def fix(mm):
    return mm / 65536.0


# Feeder 8.5 x 14 inch = 215.9 x 355.6 mm = 14149222.4/65536 x 23304601.6/65536, rounded to whole numbers.
X_MAX, Y_MAX, INCH = 14149222, 23304602, 1664614
# Fixed-point ranges take any value between their ends (step 0).
RANGE_MM = lambda lo, hi: (fix(lo), fix(hi), 0.0)
SOURCES = ["ADF Duplex", "ADF Front", "ADF Back"]
MODES = ["Lineart", "Gray", "Color", "Auto Detection"]
IDENTITY = list(range(256))
GROUP_ROW = lambda i, title, cap: (i, None, title, "", GROUP, NONE, 0, cap, None, None)
MEMORY = object()  # the range of option 71 ends at the free memory of the moment

# index, name, title, description (None: the title), type, unit, size, capabilities, constraint, value
ROWS = [
    (0, "", "Number of options", "", INT, NONE, 4, D, None, 93),
    GROUP_ROW(1, "Scan mode", 0),
    (2, "mode", "Scan mode", "Selects the scan mode (e.g., lineart, monochrome, or color).", STRING, NONE, 15,
     S | D, MODES, "Color"),
    (3, "resolution", "Scan resolution", "Sets the resolution of the scanned image.", INT, DPI, 4, S | D,
     (75, 600, 1), 300),
    (4, "preview", "Preview", "Request a preview-quality scan.", BOOL, NONE, 4, S | D, None, 0),
    (5, "source", "Scan source", "Selects the scan source (such as a document-feeder).", STRING, NONE, 11, S | D,
     SOURCES, "ADF Duplex"),
    GROUP_ROW(6, "Geometry", 0),
    (7, "tl-x", "Top-left x", "Top-left x position of scan area.", FIXED, MM, 4, S | D, RANGE_MM(0, X_MAX), 0.0),
    (8, "tl-y", "Top-left y", "Top-left y position of scan area.", FIXED, MM, 4, S | D, RANGE_MM(0, Y_MAX), 0.0),
    (9, "br-x", "Bottom-right x", "Bottom-right x position of scan area.", FIXED, MM, 4, S | D,
     RANGE_MM(0, X_MAX), fix(X_MAX)),
    (10, "br-y", "Bottom-right y", "Bottom-right y position of scan area.", FIXED, MM, 4, S | D,
     RANGE_MM(0, Y_MAX), fix(Y_MAX)),
    (11, "center-alignment", "Center Alignment", None, BOOL, NONE, 4, S | D, None, 1),
    (12, "long-paper-scan", "Enable long paper scan", None, BOOL, NONE, 4, S | D | I, None, 0),
    GROUP_ROW(13, "MultiFeed Detection", A),
    (14, "ultrasonic", "Ultrasonic Detection", "Use ultrasonic sensor to detect multifeed", STRING, NONE, 8,
     S | D | A, ["Disable"], "Disable"),
    (15, "additional-length-detection", "Additional Length Detection", None, STRING, NONE, 8, S | D | A,
     ["Disable", "Enable"], "Disable"),
    (16, "additional-length-detection-length", "Additional Length Detection Length", None, FIXED, NONE, 4,
     S | D | A | I, RANGE_MM(0, 0), 0.0),
    GROUP_ROW(17, "Power Management", 0),
    (18, "powersaving", "Power Saving", "Enable/Disable Power Saving Function", STRING, NONE, 8, S | D,
     ["Disable"], "Disable"),
    (19, "powersaving-time", "Power Saving Time [minute]", "Power Saving Time", INT, NONE, 4, S | D | I,
     (1, 240, 1), 15),
    (20, "poweroff", "Power Off", "Enable/Disable Power Off Function", STRING, NONE, 8, S | D, ["Disable"],
     "Disable"),
    (21, "poweroff-time", "Power Off Time [minute]", "Power Off Time", INT, NONE, 4, S | D | I, (15, 480, 1), 240),
    GROUP_ROW(22, "Enhancement", 0),
    (23, "brightness", "Brightness", "Controls the brightness of the acquired image.", FIXED, PERCENT, 4, S | D,
     (-100.0, 100.0, 1.0), 0.0),
    (24, "contrast", "Contrast", "Controls the contrast of the acquired image.", FIXED, PERCENT, 4, S | D,
     (-100.0, 100.0, 1.0), 0.0),
    (25, "gamma-table", "Image intensity",
     "Gamma-correction table.  In color mode this option equally affects the red, green, and blue channels "
     "simultaneously (i.e., it is an intensity gamma table).", INT, NONE, 1024, S | D, (0, 255, 0), IDENTITY),
    (26, "red-gamma-table", "Red intensity", "Gamma-correction table for the red band.", INT, NONE, 1024, S | D,
     (0, 255, 0), IDENTITY),
    (27, "green-gamma-table", "Green intensity", "Gamma-correction table for the green band.", INT, NONE, 1024,
     S | D, (0, 255, 0), IDENTITY),
    (28, "blue-gamma-table", "Blue intensity", "Gamma-correction table for the blue band.", INT, NONE, 1024, S | D,
     (0, 255, 0), IDENTITY),
    GROUP_ROW(29, "Scanner Information", 0),
    (30, "serial-number", "Serial Number", None, STRING, NONE, 24, D, None, "BK0001"),
    (31, "padscan-count", "Pad scan count", None, INT, NONE, 4, D, None, 321),
    (32, "reset-padscan-count", "Reset pad scan count", None, BUTTON, NONE, 0, S | D, None, None),
    (33, "roller-count", "Roller count", None, INT, NONE, 4, D, None, 4567),
    (34, "reset-roller-count", "Reset roller count", None, BUTTON, NONE, 0, S | D, None, None),
    (35, "reverse-roller-count", "Reverse roller count", None, INT, NONE, 4, D, None, 0),
    (36, "reset-reverse-roller-count", "Reset reverse roller count", None, BUTTON, NONE, 0, S | D, None, None),
    (37, "pickup-roller-count", "Pickup roller count", None, INT, NONE, 4, D | I, None, -1),
    (38, "reset-pickup-roller-count", "Reset pickup roller count", None, BUTTON, NONE, 0, S | D | I, None, None),
    GROUP_ROW(39, "Image Processing", A),
    (40, "autocropdeskew", "AutoCropDeskew", "Will enable automatic crop and deskew", BOOL, NONE, 4, S | D | A, None,
     0),
    (41, "crop-adjust-top", "Autocrop adjust top",
     "Adjust the autocrop result for the leading edge. A positive value adds more pixels.", FIXED, MM, 4,
     S | D | A | I, RANGE_MM(-INCH, INCH), 0.0),
    (42, "crop-adjust-bottom", "Autocrop adjust bottom",
     "Adjust the autocrop result for the bottom side. A positive value adds more pixels.", FIXED, MM, 4,
     S | D | A | I, RANGE_MM(-INCH, INCH), 0.0),
    (43, "crop-adjust-left", "Autocrop adjust left",
     "Adjust the autocrop result for the left side. A positive value adds more pixels.", FIXED, MM, 4,
     S | D | A | I,
     RANGE_MM(-INCH, INCH), 0.0),
    (44, "crop-adjust-right", "Autocrop adjust right",
     "Adjust the autocrop result for the right side. A positive value adds more pixels.", FIXED, MM, 4,
     S | D | A | I,
     RANGE_MM(-INCH, INCH), 0.0),
    # the image library detects the orientation
    (45, "rotate", "Rotate", "Will enable rotation.", STRING, NONE, 17, S | D | A,
     ["None", "90", "180", "270", "Auto Orientation"], "None"),
    (46, "auto-orientation-mode", "Auto Orientation Mode", None, STRING, NONE, 11, S | D | A | I,
     ["Quick", "Full text", "Complexity"], "Quick"),
    # the image library removes punch holes
    (47, "punch-hole-removal", "Punch Hole Removal", "Will enable Punch Hole Removal", BOOL, NONE, 4,
     S | D | A, None, 0),
    (48, "blank-page-removal", "Blank Page Removal", "Will enable Blank Page Removal", BOOL, NONE, 4, S | D | A,
     None, 0),
    # inactive while blank-page removal is off
    (49, "blank-page-threshold", "Blank Page Threshold",
     "Used to tune how much data can be seen before a page is considered not blank", INT, PERCENT, 4,
     S | D | A | I, (0, 100, 1), 50),
    (50, "color-dropout", "Color Dropout", "Select a color to dropout. Only valid for Grayscale and Bitonal output.",
     STRING, NONE, 17, S | D | A | I, ["No color dropout", "Red", "Green", "Blue"], "No color dropout"),
    (51, "adv-color-dropout", "Advanced Color Dropout", "Will enable Advanced Color Dropout", BOOL, NONE, 4,
     S | D | A | I, None, 0),
    (52, "despeckle", "Despeckle", "Will enable bitonal image despeckling", BOOL, NONE, 4, S | D | A | I, None,
     0),
    (53, "despeckle-ratio", "Despeckle Rectangle Size", "The size of a rectangle used to determine if there is noise",
     INT, NONE, 4, S | D | A | I, (1, 30, 1), 1),
    (54, "despeckle-dotsnumber", "Despeckle Dot Threshold", "The threshold to determine if points are noise or not",
     INT, NONE, 4, S | D | A | I, (0, 8, 1), 1),
    (55, "invert", "Invert", "Will enable invert image.", BOOL, NONE, 4, S | D | A, None, 0),
    (56, "descreen", "Descreen", "Will enable descreen image.", BOOL, NONE, 4, S | D | A, None, 0),
    (57, "bg-color-setting", "Background Color Setting", None, STRING, NONE, 14, S | D | A,
     ["No processing", "Black", "White"], "No processing"),
    (58, "split-image", "Split Image", None, STRING, NONE, 11, S | D | A, ["None", "Horizontal", "Vertical"], "None"),
    (59, "edge-cleanup", "Edge Cleanup", "Will enable edge cleanup image.", BOOL, NONE, 4, S | D | A, None, 0),
    GROUP_ROW(60, "Background setting", A),
    (61, "background-processing", "Background processing", None, STRING, NONE, 8, S | D | A,
     ["None", "Smooth", "Removal"], "None"),
    # inactive while background processing is None
    (62, "background-processing-sensitivity", "Sensitivity", None, INT, NONE, 4, S | D | A | I, (0, 4, 1), 0),
    (63, "background-processing-setting", "Mode", None, STRING, NONE, 6, S | D | A | I, ["Auto", "Moire"],
     "Auto"),
    GROUP_ROW(64, "Document Type", 0),
    (65, "gray-doc-type", "Grayscale", "Select the mode of gray image", STRING, NONE, 9, S | D | I,
     ["Document", "Photo", "Normal"], "Document"),
    (66, "binarization", "Binarization", "Select the mode of binarization", STRING, NONE, 18, S | D | I,
     ["Dynamic Threshold", "Fixed Processing", "Diffusion"], "Dynamic Threshold"),
    (67, "binarization-value", "Sensitivity", None, INT, NONE, 4, S | D | I, (1, 30, 1), 20),
    GROUP_ROW(68, "Cache Mode", A),
    (69, "cachemode", "Mode", "Select the Cache Mode", STRING, NONE, 12, S | D | A,
     ["None", "Page Number", "Memory Size"], "Memory Size"),
    (70, "cachemode-use-default", "Default", None, BOOL, NONE, 4, S | D | A, None, 1),
    (71, "cachemode-value", "Memory Size", "Memory Size (MB)", INT, NONE, 4, S | D | A | I, MEMORY, 1),
    GROUP_ROW(72, "Extra Scan Settings", 0),
    (73, "eject-paper-opposite-side", "Eject paper to opposite side", None, BOOL, NONE, 4, S | D | I, None, 0),
    (74, "stop-eject-after-scan-length", "Stop eject paper after scan length", None, BOOL, NONE, 4, S | D | I, None,
     0),
    (75, "eject-paper", "Eject paper", None, BUTTON, NONE, 0, S | D | I, None, None),
    GROUP_ROW(76, "Feeding", 0),
    (77, "prefeed", "Pre-Feed", None, BOOL, NONE, 4, S | D | I, None, 0),
    (78, "prefeed-time", "Pre-Feed time (seconds)", "Pre-Feed time", FIXED, NONE, 4, S | D | I,
     RANGE_MM(32768, 327680), 2.0),
    GROUP_ROW(79, "Multi-Stream", A),
    (80, "multistream-list", "Multistream List", None, STRING, NONE, 18, S | D | A,
     ["No Multi-Stream", "Color + Gray", "Color + BW", "Color + Gray + BW"], "No Multi-Stream"),
    GROUP_ROW(81, "Auto Color Detection", 0),
    (82, "auto-color-front-noncolor-mode", "Front Page Non Color Output Mode", None, STRING, NONE, 5, S | D | I,
     ["BW", "Gray"], "BW"),
    (83, "auto-color-front-sensitivity", "Front Page Auto Color Sensitivity", None, INT, NONE, 4, S | D | I, (1, 99, 1), 37),
    (84, "auto-color-front-mode", "Front Page Auto Color Mode", None, STRING, NONE, 19, S | D | I,
     ["Normal", "Ignore Paper Color"], "Normal"),
    (85, "auto-color-back-noncolor-mode", "Back Page Non Color Output Mode", None, STRING, NONE, 5, S | D | I,
     ["BW", "Gray"], "BW"),
    (86, "auto-color-back-sensitivity", "Back Page Auto Color Sensitivity", None, INT, NONE, 4, S | D | I, (1, 99, 1), 37),
    (87, "auto-color-back-mode", "Back Page Auto Color Mode", None, STRING, NONE, 19, S | D | I,
     ["Normal", "Ignore Paper Color"], "Normal"),
    GROUP_ROW(88, "Advanced Scan Source Setting", 0),
    (89, "auto-scan-source-setting", "Auto Scan Source Setting", None, STRING, NONE, 11, S | D | I,
     ["ADF Duplex", "ADF Front"], "ADF Duplex"),
    GROUP_ROW(90, "Device Status", A),
    (91, "last-device-status", "Last device status",
     "The driver's code and text of the last device event (read only).", STRING, NONE, 64, D | A, None, "0 OK"),
    (92, "device-status-codes", "Device status codes",
     "Return the driver's codes of device events that have no SANE status unchanged.", BOOL, NONE, 4, S | D | A,
     None, 0),
]


def check(device):
    sane.init()
    dev = sane.open(device)
    options = dev.get_options()
    errors = []
    if len(options) != 93 or len(ROWS) != 93:
        errors.append("%d options, %d golden rows" % (len(options), len(ROWS)))
    for got, row in zip(options, ROWS):
        index, name, title, desc, kind, unit, size, cap, constraint, value = row
        want = (index, name, title, title if desc is None else desc, kind, unit, size, cap)
        if tuple(got[:8]) != want:
            errors.append("option %d: descriptor %r, expected %r" % (index, tuple(got[:8]), want))
        if constraint is MEMORY:
            if not (isinstance(got[8], tuple) and got[8][0] == 1 and got[8][1] >= 1 and got[8][2] == 1):
                errors.append("option %d: constraint %r" % (index, got[8]))
        elif got[8] != constraint and not (constraint is None and got[8] in (None, [])):
            errors.append("option %d: constraint %r, expected %r" % (index, got[8], constraint))
        if kind in (GROUP, BUTTON):
            continue
        if cap & I:
            # an inactive option cannot be read
            try:
                read = dev.dev.get_option(index)
                errors.append("option %d (%s): inactive, read %r" % (index, name, read))
            except sane._sane.error:
                pass
            continue
        try:
            read = dev.dev.get_option(index)
        except sane._sane.error as e:
            errors.append("option %d (%s): %s" % (index, name, e))
            continue
        if size > 4 and kind == INT:
            # python3-sane reads the first word of an array option; the whole tables are checked in C++
            value = value[0]
        if read != value:
            errors.append("option %d (%s): value %r, expected %r" % (index, name, read, value))
    dev.close()
    sane.exit()
    if errors:
        print("\n".join(errors))
        sys.exit(1)
    print("all %d options equal the golden table" % len(ROWS))
