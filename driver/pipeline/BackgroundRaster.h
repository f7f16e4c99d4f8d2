// The background raster of a job: read from the device through the background stage chains, and
// the event that tells the padders it is ready.
#pragma once

struct CScannerManagerScannerItem;

// Reads the background raster for the job's caller parameters (or keeps the one built for the same
// keys), runs it through the background stage chains and signals the background event; returns 1.
int GetBackgroundToBuffer(CScannerManagerScannerItem* item);
// The scanned-background variant; the devices here build none. Returns 1.
int ScanBackgroundToBuffer(CScannerManagerScannerItem* item);

// The background event, under the record's background mutex: cleared at job start, set when the
// raster is ready (or the reading thread ends early); a padder waits for it.
void ResetBackgroundEvent(CScannerManagerScannerItem* item);
void SetBackgroundEvent(CScannerManagerScannerItem* item);
void WaitBackgroundEvent(CScannerManagerScannerItem* item);
