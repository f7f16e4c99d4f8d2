// The start-up check of the configuration folder: when it can't be written, the user is told where
// the settings go instead.
#pragma once

class QWidget;

// Chooses the configuration folder (AppPaths::chooseConfigDir); when the built-in one was replaced,
// a warning names both folders. True when the built-in folder is used.
bool checkConfigDir(QWidget* parent);
