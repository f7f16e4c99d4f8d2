/*
 * Settable results and a terminate counter for the edition's entry functions.
 */
#pragma once

extern long gEditionInitializeResult;
extern long gEditionSetDebugModeResult;
extern int gEditionTerminateCalls;
