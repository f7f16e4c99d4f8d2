// The builders of the model object's image-process stage chains.
#pragma once

class CScanner;
struct CScannerManagerScannerItem;

// The page chain and background chain of the IR/UV models.
void BuildIRUVImageVariables(CScanner* scanner, CScannerManagerScannerItem* item);
void BuildIRUVBackgroundVariables(CScanner* scanner, CScannerManagerScannerItem* item);
