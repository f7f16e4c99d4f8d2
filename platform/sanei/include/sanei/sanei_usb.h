/* USB start-up of a SANE backend on libusb-1.0. */
#ifndef ORLIX_SANEI_USB_H
#define ORLIX_SANEI_USB_H

#include <libusb.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Starts the backend's libusb context once; later calls count further users. */
void sanei_usb_init(void);
/* Counts one user less; the last one ends the context. */
void sanei_usb_exit(void);
/* The context of sanei_usb_init, or null when it is not running. */
libusb_context* sanei_usb_context(void);

#ifdef __cplusplus
}
#endif

#endif
